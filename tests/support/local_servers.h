#pragma once
// Real servers for tests, on 127.0.0.1 at a port the system picks (local_server.py run
// by /usr/bin/python3). Each is stopped by its process id when the object goes.
//
//   wd::test::TempDir site;
//   wd::test::WriteFile(site / "notice.txt", "...");
//   wd::test::LocalServer http(wd::test::ServerKind::Http, site.path());
//   GetFileBegin(http.HostPort().c_str(), "notice.txt", ...);
//
//   wd::test::TempDir mail;                     // the Maildir the Mailbox fills
//   wd::test::LocalServer smtp(wd::test::ServerKind::Smtp, mail.path());
//   ... send, then wait for wd::test::MaildirMessages(mail.path()) to hold one.
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wd::test {

enum class ServerKind {
    Http,             // http.server over the folder
    HttpLastModified, // the same, and a 304 also carries Last-Modified
    HttpBadDate,      // always 200, whatever the request's date, with a Last-Modified that
                      // is no date
    HttpSlow,         // streams each file a chunk at a time with a pause between chunks
    Ftp,              // pyftpdlib, anonymous login onto the folder
    FtpNamedUserOnly, // pyftpdlib with one named user: an anonymous login is refused
    Smtp,             // aiosmtpd with its Mailbox handler filling the folder as a Maildir
};

struct SlowOptions {
    unsigned chunkBytes = 4096;
    unsigned delayMs = 10;
    unsigned stallAfterBytes = 0; // then nothing more for a minute (0: never)
};

class LocalServer {
public:
    // Starts the server on root and waits until it has reported its port; throws
    // std::runtime_error when it does not within a generous limit.
    LocalServer(ServerKind kind, const std::filesystem::path& root, SlowOptions slow = {});
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    unsigned Port() const { return port_; }
    std::string HostPort() const; // "127.0.0.1:PORT"
    pid_t Pid() const { return pid_; }
    // Kills the server by its process id and waits for it; the port is then free.
    void Stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    unsigned port_ = 0;
};

// A port on 127.0.0.1 that was just bound and freed: a connect to it is refused.
unsigned FreedPort();

// The message files the Mailbox handler has delivered, oldest name first.
std::vector<std::filesystem::path> MaildirMessages(const std::filesystem::path& maildir);

} // namespace wd::test
