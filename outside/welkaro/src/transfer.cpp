/*
 * Runs downloads and mails through libcurl on a session's thread. NewEasy sets the limits every
 * request shares. Perform drives the request through a multi handle whose poll a session's End
 * wakes. TransferResult or CommonResult turn libcurl's answer into a NetResult. A download writes
 * to a fresh temporary beside the local file and renames it over that file only after a whole
 * transfer; otherwise the temporary is removed. RunMail uploads a prepared message to its listed
 * receivers.
 */
#include "transfer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "limits.h"

namespace wd::outside::welkaro {
namespace {

void InitCurl() {
    static std::once_flag once;
    // call_once lets only the first session run the global setup, before any handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Options every request shares: one protocol only, no redirects, and limits that make
// every request end.
Easy NewEasy(const std::string& url, const char* protocol, long totalTimeoutMs) {
    InitCurl();
    Easy e(curl_easy_init());
    if (!e)
        return e;
    CURL* h = e.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Only the given scheme is allowed, so the URL cannot switch protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocol);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl uses no signals, since requests run on worker threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kServerResponseSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
    return e;
}

// Runs the request to its end through a multi handle, whose wait the session's End
// wakes at once: GetFileEnd must not wait for a stalled server.
CURLcode Perform(CURL* easy, Session& session, bool& aborted) {
    // A null multi handle counts as out of memory, which CommonResult answers as NET_FAILED.
    aborted = false;
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, easy);
    // Set after the handle is added, so an End from now on interrupts curl_multi_poll at once.
    session.SetWaker([multi] { curl_multi_wakeup(multi); });
    CURLcode result = CURLE_OK;
    for (int running = 1; running;) {
        // Checked every round: an End before SetWaker had no waker to call, and it is seen here
        // within kPollMs at most.
        if (session.Ended()) {
            aborted = true;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running && curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    int queued = 0;
    // libcurl's own result for the one easy handle replaces the loop's, unless no DONE message
    // arrived.
    while (const CURLMsg* m = curl_multi_info_read(multi, &queued))
        if (m->msg == CURLMSG_DONE)
            result = m->data.result;
    // Cleared before the multi handle is freed, so a later End never wakes a handle that is gone.
    session.SetWaker(nullptr);
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}

// What every protocol's failures mean to the caller.
NetResult CommonResult(CURLcode rc, bool connected) {
    switch (rc) {
    case CURLE_OK:
        return NET_TRANSFERRED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
        return NET_CONNECT_FAILED;
    case CURLE_OPERATION_TIMEDOUT:
        // A timeout counts as a connect failure only when no connection was ever made.
        return connected ? NET_FAILED : NET_CONNECT_FAILED;
    default:
        return NET_FAILED;
    }
}

bool Connected(CURL* h) {
    curl_off_t connect = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect);
    // A connect time of 0 means no connection was made.
    return connect > 0;
}

struct Download {
    CURL* easy = nullptr;
    Session* session = nullptr;
    bool http = false;
    int fd = -1;
    int64_t bytes = 0;
    bool tooBig = false;
    // -1 makes the first percent always post.
    int lastPercent = -1;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto& d = *static_cast<Download*>(user);
    const size_t n = size * count;
    // bytes counts every body byte received, so 67,108,865 in total (one past 64 MiB) fails the
    // transfer.
    d.bytes += static_cast<int64_t>(n);
    if (d.bytes > kMaxDownloadBytes) {
        d.tooBig = true; // a server that announced no size
        // Answering fewer bytes than were given makes libcurl fail the transfer.
        return 0;
    }
    // Partial writes continue where they stopped and EINTR retries; any other error, or a zero
    // write, stops the transfer.
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(d.fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0;
        done += static_cast<size_t>(w);
    }
    return n;
}

// Progress of the file only: an HTTP error or redirect page is no part of it.
int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& d = *static_cast<Download*>(user);
    // With an unknown size nothing is posted.
    if (total <= 0)
        return 0;
    if (d.http) {
        long code = 0;
        curl_easy_getinfo(d.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code != 200)
            return 0;
    }
    // now 5,000 of total 20,000 gives 25; min caps it at 100. A percent is posted only when it
    // changes.
    const int percent = static_cast<int>(std::min<curl_off_t>(100, now * 100 / total));
    if (percent != d.lastPercent) {
        d.lastPercent = percent;
        d.session->Notify(NET_PROGRESS, percent);
    }
    return 0;
}

NetResult TransferResult(const TransferRequest& r, CURL* h, CURLcode rc, const Download& d) {
    // Checked first, since the write callback's refusal shows up only as a write error.
    if (d.tooBig)
        return NET_FAILED;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // With FAILONERROR an HTTP error comes back as CURLE_HTTP_RETURNED_ERROR with its code still
    // readable; a 304 comes back as CURLE_OK.
    if (r.http && (rc == CURLE_OK || rc == CURLE_HTTP_RETURNED_ERROR)) {
        if (code == 304)
            return NET_NOT_NEWER;
        if (code == 404 || code == 410)
            return NET_NO_FILE;
        // Only 200 with CURLE_OK succeeds; a 206 or a 500 fails.
        return code == 200 && rc == CURLE_OK ? NET_TRANSFERRED : NET_FAILED;
    }
    // FTP: 550 on the file, or a folder the server cannot change into.
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND || rc == CURLE_REMOTE_ACCESS_DENIED)
        return NET_NO_FILE;
    return CommonResult(rc, Connected(h));
}

// The server's date of the file: MDTM for FTP, Last-Modified for HTTP. libcurl keeps
// no file time from a 304, whose Last-Modified is what the caller shows, so HTTP reads
// the header itself.
int64_t ServerFileTime(CURL* h, bool http) {
    // -1 when the header is missing; curl_getdate also answers -1 for a date it cannot read.
    if (http) {
        curl_header* header = nullptr;
        if (curl_easy_header(h, "Last-Modified", 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
            return -1;
        return curl_getdate(header->value, nullptr);
    }
    curl_off_t when = -1;
    // Stays -1 when the server gave no file time.
    curl_easy_getinfo(h, CURLINFO_FILETIME_T, &when);
    return when;
}

void PostServerDate(CURL* h, bool http, Session& session) {
    const int64_t when = ServerFileTime(h, http);
    if (when < 0)
        return;
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm utc{};
    if (!gmtime_r(&t, &utc))
        return;
    // tm counts years from 1900 and months from 0: time 0 posts 1970, 1, 1.
    session.Notify(NET_SERVER_YEAR, utc.tm_year + 1900);
    session.Notify(NET_SERVER_MONTH, utc.tm_mon + 1);
    session.Notify(NET_SERVER_DAY, utc.tm_mday);
}

constexpr std::string_view kTempTag = ".~";

// The process that made a temporary "NAME.~PID-N" is gone.
bool LeftByEndedProcess(std::string_view suffix) {
    // Accepts only digits, one dash and digits, as in "123-4"; anything else is left alone.
    const size_t dash = suffix.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == suffix.size() ||
        suffix.find_first_not_of("0123456789-") != std::string_view::npos ||
        suffix.find('-', dash + 1) != std::string_view::npos)
        return false;
    pid_t pid = 0;
    const auto [p, ec] = std::from_chars(suffix.data(), suffix.data() + dash, pid);
    // This process's own temporaries may belong to live transfers.
    if (ec != std::errc() || pid <= 0 || pid == getpid())
        return false;
    // ESRCH means no such process. EPERM means it exists under another user, so its file is kept.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes what transfers to the same local file left when they were killed.
void RemoveStaleTemporaries(const std::string& localFile) {
    const size_t slash = localFile.rfind('/');
    // For "/a/b.txt" the folder is "/a" and the prefix "b.txt.~"; a file directly under "/" keeps
    // "/" as its folder.
    const std::string folder = slash == 0 ? "/" : localFile.substr(0, slash);
    const std::string prefix = localFile.substr(slash + 1) + std::string(kTempTag);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.size() > prefix.size() && name.starts_with(prefix) &&
            LeftByEndedProcess(name.substr(prefix.size())))
            unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// A new file beside the local file, which only a whole download replaces.
int OpenTemporary(const std::string& localFile, std::string& temp) {
    RemoveStaleTemporaries(localFile);
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = localFile + std::string(kTempTag) + std::to_string(getpid()) + "-" +
               std::to_string(++serial);
        // O_EXCL never reuses an existing name. The serial is shared by all threads of the
        // process.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is retried, up to 100 times; any other error returns at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

NetResult RunTransfer(const TransferRequest& r, Session& session) {
    Easy easy = NewEasy(r.url, r.http ? "http" : "ftp", kTransferTimeoutMs);
    if (!easy)
        return NET_FAILED;
    std::string temp;
    Download d;
    d.fd = OpenTemporary(r.localFile, temp);
    if (d.fd < 0)
        return NET_FAILED;
    d.easy = easy.get();
    d.session = &session;
    d.http = r.http;
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownloadBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d);
    curl_slist* headers = nullptr;
    if (r.http) {
        // Makes 4xx and 5xx answers end as HTTP errors instead of writing their pages to the file.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        if (r.since) {
            // libcurl's own time condition is not used: it takes a sent file whose
            // Last-Modified it cannot read, or finds older, for one not sent.
            headers =
                curl_slist_append(nullptr, ("If-Modified-Since: " + HttpDate(*r.since)).c_str());
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        }
    }
    bool aborted = false;
    const CURLcode rc = Perform(h, session, aborted);
    // Detached before the list is freed, since the handle still points at it.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    NetResult result = aborted ? NET_ABORTED : TransferResult(r, h, rc, d);
    // A failed close may have lost written data, so it turns a success into a failure.
    if (close(d.fd) != 0 && result == NET_TRANSFERRED)
        result = NET_FAILED;
    // The rename replaces the local file in one step, and only after a whole, successful transfer.
    if (result == NET_TRANSFERRED && rename(temp.c_str(), r.localFile.c_str()) != 0)
        result = NET_FAILED;
    // Every other result removes the temporary, so the local file stays as it was.
    if (result != NET_TRANSFERRED)
        unlink(temp.c_str());
    if (!aborted)
        PostServerDate(h, r.http, session);
    return result;
}

namespace {

struct Upload {
    const std::string* text;
    size_t at = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
    auto& u = *static_cast<Upload*>(user);
    // Hands out the rest of the message in pieces the buffer can take; 0 once all of it is sent
    // ends the upload.
    const size_t n = std::min(size * count, u.text->size() - u.at);
    std::copy_n(u.text->data() + u.at, n, buffer);
    u.at += n;
    return n;
}

} // namespace

NetResult RunMail(const std::string& server, const MailRequest& mail, Session& session) {
    Easy easy = NewEasy("smtp://" + server, "smtp", kMailTimeoutMs);
    if (!easy)
        return NET_FAILED;
    CURL* h = easy.get();
    curl_slist* rcpts = nullptr;
    for (const auto& r : mail.rcpts)
        rcpts = curl_slist_append(rcpts, r.c_str());
    Upload upload{&mail.message};
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, mail.from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpts);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    bool aborted = false;
    const CURLcode rc = Perform(h, session, aborted);
    const NetResult result = aborted ? NET_ABORTED : CommonResult(rc, Connected(h));
    // The handle is freed before the receiver list it points at.
    easy.reset();
    curl_slist_free_all(rcpts);
    return result;
}

} // namespace wd::outside::welkaro
