#pragma once
// Unix stream sockets between processes of this user: the per-user folder they live
// in, the check that a peer runs as this user, and whole sends and receives.
//
// The folder is $XDG_RUNTIME_DIR/wardmere, else /tmp/wardmere-UID. It is made with mode
// 0700 and used only while it is a folder of this user that no one else may enter, so
// every socket in it was made by one of this user's processes. Both ends of a
// connection check the other's uid besides (SO_PEERCRED).
#include <cstddef>
#include <string>

namespace wd::platform {

// The per-user folder, made when missing. Empty when the path is no folder, belongs to
// another user, or has group or other bits: nothing is then reached through it.
std::string PerUserFolder();

// Why PerUserFolder is empty, for a program that cannot start without it: the folder's
// path and what is wrong with it ("/tmp/wardmere-1000 belongs to another user (uid
// 1001)"). Empty when the folder can be used.
std::string PerUserFolderRefusal();

// True when the peer of a connected Unix socket runs under this process's uid.
bool PeerIsThisUser(int fd);

// Sends all size bytes, without SIGPIPE. False when the peer has gone or failed, when a
// send time-out passed, or, on a non-blocking socket, when the peer does not take the
// bytes at once (a peer that does not read).
bool SendAll(int fd, const void* data, std::size_t size);
// Receives exactly size bytes. False at the end of the stream, on failure, when a
// receive time-out passed, or, on a non-blocking socket, when the bytes are not all
// there yet.
bool ReceiveAll(int fd, void* data, std::size_t size);

// Connects to the socket at path, with close-on-exec and send and receive time-outs of
// timeoutMs (connecting waits at most that long too). -1 when nothing listens there,
// the path is too long for a socket, or the peer runs as another user.
int ConnectLocal(const std::string& path, int timeoutMs);

// Listens on a new non-blocking, close-on-exec socket at path. A socket file that no
// process listens on any more is replaced; a live listener is never taken over: -1 with
// errno EADDRINUSE. -1 with errno set on any other failure.
int ListenLocal(const std::string& path, int backlog);

// Accepts one waiting connection as a non-blocking, close-on-exec socket. -1 when none
// waits, or when the peer runs as another user (that connection is closed at once).
int AcceptLocal(int listener);

} // namespace wd::platform
