// The dialog seam: a script, a presenter, or nobody.
#include "wd/platform/dialog.h"

#include "ascii.h"
#include "folders.h"
#include "wd/platform/whole_file.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace wd::platform {
namespace {

struct Seam {
    std::mutex lock;
    DialogPresenter presenter;
    size_t scriptPosition = 0; // answers used so far
};

Seam& TheSeam() {
    static Seam seam;
    return seam;
}

const char* KindWord(DialogKind kind) {
    switch (kind) {
    case DIALOG_WARNING:
        return "warning";
    case DIALOG_ERROR:
        return "error";
    case DIALOG_INFORMATION:
        return "information";
    case DIALOG_CONFIRMATION:
        return "confirmation";
    default:
        return "custom";
    }
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += char(c);
    }
    return out;
}

void Log(const DialogRequest& request) {
    std::string file = detail::EnvText("WD_DIALOG_LOG");
    if (file.empty())
        return;
    std::string line = DialogLogLine(request) + "\n";
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

// The answer of one script line; nothing for a line that is not an answer.
std::optional<uint32_t> ScriptAnswer(std::string_view line, const DialogRequest& request) {
    if (detail::SameNoCase(line, "timeout"))
        return request.timeoutResult;
    if (detail::SameNoCase(line, "close"))
        return request.closeResult;
    std::string digits(line);
    char* end = nullptr;
    unsigned long v = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end != 0 || v > 0xFFFFFFFFul)
        return std::nullopt;
    return uint32_t(v);
}

// The next answer of the script; nothing when it has run out. A line that is no
// answer is reported and counts as "close".
std::optional<uint32_t> NextScripted(Seam& seam, const std::string& file,
                                     const DialogRequest& request) {
    std::string text = ReadWholeFile(file).value_or("");
    size_t index = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line = detail::TrimBlanks(std::string_view(text).substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r')
            line = detail::TrimBlanks(line.substr(0, line.size() - 1));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (index++ < seam.scriptPosition)
            continue;
        ++seam.scriptPosition;
        if (auto answer = ScriptAnswer(line, request))
            return answer;
        std::fprintf(stderr, "dialog script %s: not an answer: %.*s\n", file.c_str(),
                     int(line.size()), line.data());
        return request.closeResult;
    }
    return std::nullopt;
}

} // namespace

DialogPresenter SetDialogPresenter(DialogPresenter presenter) {
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> guard(seam.lock);
    std::swap(seam.presenter, presenter);
    return presenter;
}

uint32_t ShowDialog(const DialogRequest& request) {
    Log(request);
    Seam& seam = TheSeam();
    DialogPresenter presenter;
    {
        std::lock_guard<std::mutex> guard(seam.lock);
        // A run with a script never shows a window, also when the script ran out.
        std::string script = detail::EnvText("WD_DIALOG_SCRIPT");
        if (!script.empty())
            return NextScripted(seam, script, request).value_or(NobodyAnswers(request));
        presenter = seam.presenter;
    }
    // Called without the lock: a presenter runs a modal loop that may show boxes too.
    return presenter ? presenter(request) : NobodyAnswers(request);
}

namespace {

uint32_t FirstShownButton(uint32_t buttons) {
    for (uint32_t bit = 1; bit < DIALOG_HELP; bit <<= 1) // Help never closes a box
        if (buttons & bit)
            return bit;
    return 0;
}

} // namespace

uint32_t NobodyAnswers(const DialogRequest& request) {
    uint32_t answer = FirstShownButton(request.buttons);
    if (request.timeoutMs && request.timeoutResult)
        answer = request.timeoutResult;
    else if (request.closeResult)
        answer = request.closeResult;
    else if (request.defaultButton)
        answer = request.defaultButton;
    // Retry would only repeat the failed work for ever: nobody is there to stop it.
    if (answer == DIALOG_RETRY) {
        const uint32_t other = FirstShownButton(request.buttons & ~DIALOG_RETRY);
        if (other)
            answer = other;
    }
    return answer;
}

std::string DialogLogLine(const DialogRequest& request) {
    return std::string(KindWord(request.kind)) + "\t" + Escaped(request.title) + "\t" +
           Escaped(request.text) + "\t" + std::to_string(request.buttons);
}

void ResetDialogScript() {
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> guard(seam.lock);
    seam.scriptPosition = 0;
}

} // namespace wd::platform
