/*
 * Publishes the server's services through the Avahi daemon and passes progress messages to the
 * server's log. Client and group callbacks lead to OnClient and OnGroup, which call Publish
 * whenever the services have to be registered, again after a name collision too. Messages cross
 * threads through a queue guarded by a mutex: Say adds a line and raises an eventfd, which the
 * server polls through Watch and empties in Ready. The eventfd and the poll object have to exist
 * before the client, since its callbacks use them.
 */
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

#include "announce.h"
#include "log.h"

namespace {

// Avahi's callbacks run on its own thread; their words wait here for the server's.
class CAvahiAnnouncer : public COutput {
 public:
  explicit CAvahiAnnouncer(const std::vector<_Service>& services) : m_services(services) {}

  // The order matters: stopping the thread first means no callback can run while the client is
  // being freed, and the poll object goes last because the client is attached to it. Each test
  // allows for a Start that failed halfway.
  ~CAvahiAnnouncer() override {
    if (m_poll)
      avahi_threaded_poll_stop(m_poll);
    if (m_client)
      avahi_client_free(m_client);  // frees the group with it
    if (m_poll)
      avahi_threaded_poll_free(m_poll);
    avahi_free(m_name);
    if (m_fd >= 0)
      close(m_fd);
  }

  // On failure whatever was already made stays in the members for the destructor to free.
  bool Start(std::string& error) {
    m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_poll = avahi_threaded_poll_new();
    if (m_fd < 0 || !m_poll) {
      error = "announce: cannot start Avahi's event loop";
      return false;
    }
    int failure = 0;
    // NO_FAIL: a daemon that starts after the server is waited for.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AVAHI_CLIENT_NO_FAIL,
                                ClientChanged, this, &failure);
    if (!m_client) {
      error = std::string("announce: not announced on the LAN: ") + avahi_strerror(failure);
      return false;
    }
    if (avahi_threaded_poll_start(m_poll) < 0) {
      error = "announce: cannot start Avahi's thread";
      return false;
    }
    return true;
  }

  void Show(const _Frame& frame) override { (void)frame; }

  int Watch(short& events) override {
    events = POLLIN;
    return m_fd;
  }

  void Ready(int fd, short revents, int64_t nowUs) override {
    (void)fd, (void)revents, (void)nowUs;
    uint64_t count = 0;
    // Reading sets the counter back to zero, so one wake-up can stand for several lines. It comes
    // before the swap: a line queued in between raises the descriptor again, whereas the other
    // order could clear the signal for a line not yet taken.
    ssize_t got = read(m_fd, &count, sizeof count);
    (void)got;
    std::vector<std::string> lines;
    {
      // The lock is held only for the swap, so Avahi's thread does not wait while the lines are
      // logged.
      std::lock_guard<std::mutex> lock(m_mutex);
      lines.swap(m_lines);
    }
    for (const std::string& line : lines)
      Log("announce: " + line);
  }

 private:
  void Say(const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Drops a message equal to the one before it, so a state that is reported repeatedly is
      // logged once.
      if (line == m_lastLine)
        return;
      m_lastLine = line;
      m_lines.push_back(line);
    }
    // Written after the line is in the queue, so that the woken thread finds it there.
    const uint64_t one = 1;
    ssize_t written = write(m_fd, &one, sizeof one);
    (void)written;
  }

  // Avahi's C interface takes a plain function; data is the this pointer handed over at
  // registration.
  static void ClientChanged(AvahiClient* client, AvahiClientState state, void* data) {
    static_cast<CAvahiAnnouncer*>(data)->OnClient(client, state);
  }

  static void GroupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
    static_cast<CAvahiAnnouncer*>(data)->OnGroup(group, state);
  }

  void OnClient(AvahiClient* client, AvahiClientState state) {
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        // This state can come more than once, for instance when the daemon returns, and Publish is
        // written to be repeated.
        Publish(client);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name is changing: announce again once it has one.
        if (m_group)
          avahi_entry_group_reset(m_group);
        break;
      case AVAHI_CLIENT_CONNECTING:
        Say("waiting for the Avahi daemon");
        break;
      case AVAHI_CLIENT_FAILURE:
        Say(std::string("not announced on the LAN: ") + avahi_strerror(avahi_client_errno(client)));
        break;
    }
  }

  void OnGroup(AvahiEntryGroup* group, AvahiEntryGroupState state) {
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
      // Success is reported here and not in Publish, because the commit only starts the
      // registration.
      Say(std::string("announced on the LAN as \"") + m_name + "\"");
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
      // Another machine has the name: take the next one, "halovane on box #2".
      char* next = avahi_alternative_service_name(m_name);
      // The alternative is a newly allocated string, so the old name can be freed once it has been
      // made.
      avahi_free(m_name);
      m_name = next;
      Publish(avahi_entry_group_get_client(group));
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
      Say(std::string("not announced on the LAN: ") +
          avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
    }
  }

  // Registers all the services under one name. It can be called again at any time: the name and
  // the group are made once and then reused.
  void Publish(AvahiClient* client) {
    // Kept once set, so a name changed after a collision is not replaced by the first choice.
    if (!m_name) {
      const char* host = avahi_client_get_host_name(client);
      m_name = avahi_strdup((std::string("halovane on ") + (host ? host : "this machine")).c_str());
    }
    if (!m_group)
      m_group = avahi_entry_group_new(client, GroupChanged, this);
    if (!m_group) {
      Say(std::string("not announced on the LAN: ") + avahi_strerror(avahi_client_errno(client)));
      return;
    }
    // Empties the group first; otherwise a repeated call would add the same services a second
    // time.
    avahi_entry_group_reset(m_group);
    for (const _Service& s : m_services) {
      // DNS-SD's _http._tcp names the page's path in its TXT record; the list of TXT
      // strings ends at the first null.
      const char* txt = s.type == "_http._tcp" ? "path=/" : nullptr;
      // The unspecified interface and protocol mean all of them, and the null domain and host mean
      // the daemon's defaults. The final null is cast because a variable argument list needs a
      // real pointer there.
      const int rc = avahi_entry_group_add_service(
          m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), m_name,
          s.type.c_str(), nullptr, nullptr, s.port, txt, static_cast<const char*>(nullptr));
      if (rc == AVAHI_ERR_COLLISION) {
        // A collision found locally comes back as a return value, not through the callback.
        // OnGroup picks the next name and runs Publish from the start, so this call has to stop
        // here.
        OnGroup(m_group, AVAHI_ENTRY_GROUP_COLLISION);
        return;
      }
      if (rc < 0) {
        Say("cannot announce " + s.type + ": " + avahi_strerror(rc));
        // Leaving before the commit means none of the services is announced, not even those
        // already added.
        return;
      }
    }
    const int rc = avahi_entry_group_commit(m_group);
    if (rc < 0)
      Say(std::string("not announced on the LAN: ") + avahi_strerror(rc));
  }

  std::vector<_Service> m_services;
  AvahiThreadedPoll* m_poll = nullptr;
  AvahiClient* m_client = nullptr;
  AvahiEntryGroup* m_group = nullptr;  // touched on Avahi's thread only
  // Allocated by Avahi, so it is freed with avahi_free. Null until the first Publish.
  char* m_name = nullptr;
  int m_fd = -1;
  // Guards m_lines and m_lastLine, the text state used by Say and Ready.
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
  std::string m_lastLine;
};

}  // namespace

std::unique_ptr<COutput> MakeAnnouncer(const std::vector<_Service>& services, std::string& error) {
  // If Start fails, the destructor cleans up the half-started object on return.
  std::unique_ptr<CAvahiAnnouncer> announcer(new CAvahiAnnouncer(services));
  if (!announcer->Start(error))
    return nullptr;
  return std::unique_ptr<COutput>(announcer.release());
}

bool CanAnnounce() {
  return true;
}
