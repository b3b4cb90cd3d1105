// GET and PUT /api/config: the same Host, allow, Origin and token rules as a command,
// the lights file as text/plain with its ETag, and a new one through the control core.
#include <microhttpd.h>

#include <cstring>

#include "api-command.h"
#include "api-config.h"
#include "clock.h"
#include "secure-headers.h"
#include "web-output.h"

namespace {

std::string HeaderOf(MHD_Connection* connection, const char* name, bool& given) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  given = value != nullptr;
  return value ? value : "";
}

MHD_Response* Text(const std::string& text, const char* type, const std::string& tag,
                   const char* allow = nullptr) {
  MHD_Response* response = MHD_create_response_from_buffer(
      text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
  if (!response)
    return nullptr;
  SecureResponse(response);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  if (!tag.empty())
    MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, tag.c_str());
  if (allow)
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
  return response;
}

}  // namespace

int CWebOutput::Config(MHD_Connection* connection, const char* method, const std::string& body) {
  const bool put = std::strcmp(method, MHD_HTTP_METHOD_PUT) == 0;
  if (!put && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
      std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
    return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED,
                 Text(ErrorJson("the lights file is read with GET and written with PUT"),
                      "application/json", "", "GET, HEAD, PUT"));
  bool given = false;
  const std::string origin = HeaderOf(connection, "Origin", given);
  if (put && given && !OriginMatches(origin, HeaderOf(connection, MHD_HTTP_HEADER_HOST, given)))
    return ReplyError(connection, MHD_HTTP_FORBIDDEN, "refused: a page of another origin");
  if (put && !IsPlainTextType(HeaderOf(connection, MHD_HTTP_HEADER_CONTENT_TYPE, given)))
    return ReplyError(connection, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                      "a lights file is sent as Content-Type: text/plain");
  // Reading needs the token too: the file tells where the devices are.
  if (!TokenAccepted(m_setup.guard, HeaderOf(connection, MHD_HTTP_HEADER_AUTHORIZATION, given)))
    return ReplyJson(connection, MHD_HTTP_FORBIDDEN, TokenErrorJson(given));
  if (!put) {
    const _ConfigAnswer answer = ReadConfigAnswer(m_control);
    if (answer.status != MHD_HTTP_OK)
      return ReplyJson(connection, answer.status, answer.body);
    return Reply(connection, MHD_HTTP_OK,
                 Text(answer.body, "text/plain; charset=utf-8", answer.tag));
  }
  const _ConfigAnswer answer =
      SaveConfigAnswer(m_control, body, HeaderOf(connection, MHD_HTTP_HEADER_IF_MATCH, given));
  if (answer.status != MHD_HTTP_OK)
    return ReplyJson(connection, answer.status, answer.body);
  const bool changed = m_control.Changes() != m_changes;
  m_changes = m_control.Changes();
  Look(MonotonicUs(), changed);  // m_last is the state after the reload
  return Reply(connection, MHD_HTTP_OK, Text(State(m_last, true), "application/json", answer.tag));
}
