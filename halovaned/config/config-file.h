#pragma once

// The lights file written whole for the page and halovanectl: checked as the server reads
// it, with every setting that names a file or a device node on the server kept as the
// machine's file has it, then put in place of the old one, which stays as FILE.bak.
// Comments, blank lines and the lines a change did not touch are the caller's text, as
// it sent them: nothing here rewrites a line.

#include <string>
#include <vector>

#include "control.h"

// The largest file a change may bring.
const size_t kMaxConfigUpload = 64 * 1024;

// A name for what a file holds, the same for the same bytes: the ETag of GET /api/config,
// for a change to send back as If-Match.
std::string ConfigTag(const std::string& text);
// True when `ifMatch` (a list of tags, or "*") names `tag`; an empty one names any.
bool TagMatches(const std::string& ifMatch, const std::string& tag);

// Whether the server may write the file at `path` (through a link, where it points), and
// why not: what the page shows before its user edits anything.
bool ConfigWritable(const std::string& path, std::string& why);

// `text` in place of the file at `path`, as CControl::SaveConfig says.
EConfigSave SaveConfigText(const std::string& path, const std::string& text,
                           const std::string& ifMatch, std::vector<std::string>& messages);
// What a caller is told beside the messages when the file was not written.
std::string SaveError(EConfigSave result);
// {"error":"...","messages":["FILE:LINE: reason",...]}: as many messages as fit in
// `limit` bytes, in printable ASCII.
std::string SaveRefusalJson(EConfigSave result, const std::vector<std::string>& messages,
                            size_t limit);
