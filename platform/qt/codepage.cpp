// Code-page texts to and from QString through iconv, which knows the Windows code
// pages that Qt 6 alone does not.
#include "wd/platform/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace wd::platform {
namespace {

struct Setting {
    std::mutex lock;
    std::string name;
};

Setting& TheSetting() {
    static Setting setting;
    return setting;
}

bool Convertible(const std::string& name) {
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

// Writes what iconv still holds back (code pages with combining marks keep the last
// character until they know what follows).
void Flush(iconv_t cd, std::vector<char>& buf, std::string& out) {
    char* dst = buf.data();
    size_t room = buf.size();
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf.data(), size_t(dst - buf.data()));
}

// An open conversion of one direction, kept for the next text: opening one costs more
// than converting a short text (a report of many columns converts each caption).
class Converter {
public:
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { Close(); }

    // The conversion from From to To in its initial state; iconv_t(-1) when there is none.
    iconv_t Get(const char* to, const char* from) {
        if (cd_ == iconv_t(-1) || to_ != to || from_ != from) {
            Close();
            cd_ = iconv_open(to, from);
            to_ = to;
            from_ = from;
        } else {
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return cd_;
    }

private:
    void Close() {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
        cd_ = iconv_t(-1);
    }
    iconv_t cd_ = iconv_t(-1);
    std::string to_, from_;
};

// Runs iconv over the whole input; onBad decides what an unconvertible piece
// becomes and how many input bytes it uses.
template <typename OnBad>
std::string Convert(Converter& converter, const char* to, const char* from, const std::string& in,
                    OnBad onBad) {
    std::string out;
    iconv_t cd = converter.Get(to, from);
    if (cd == iconv_t(-1))
        return out;
    std::vector<char> buf(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf.data();
        size_t room = buf.size();
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf.data(), size_t(dst - buf.data()));
        if (r != size_t(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: an unconvertible or cut sequence at src.
        Flush(cd, buf, out);
        size_t used = std::min(onBad(src, left, out), left);
        src += used;
        left -= used;
    }
    Flush(cd, buf, out);
    return out;
}

// Whether a byte has no character in the code page.
bool Undefined(const std::string& codePage, unsigned char byte) {
    iconv_t cd = iconv_open("UTF-16LE", codePage.c_str());
    if (cd == iconv_t(-1))
        return false;
    char in = char(byte), out[8];
    char* src = &in;
    char* dst = out;
    size_t left = 1, room = sizeof out;
    bool undefined = iconv(cd, &src, &left, &dst, &room) == size_t(-1) && errno == EILSEQ;
    iconv_close(cd);
    return undefined;
}

} // namespace

std::string CodePage() {
    Setting& s = TheSetting();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.name.empty()) {
        const char* env = std::getenv("WD_CODEPAGE");
        s.name = env && *env && Convertible(env) ? env : "windows-1252";
    }
    return s.name;
}

bool SetCodePage(const std::string& name) {
    if (name.empty() || !Convertible(name))
        return false;
    Setting& s = TheSetting();
    std::lock_guard<std::mutex> guard(s.lock);
    s.name = name;
    return true;
}

QString FromCodePage(const std::string& text) {
    if (text.empty())
        return {};
    // A byte the code page leaves undefined stands for the character of its number.
    thread_local Converter converter;
    std::string utf16 = Convert(converter, "UTF-16LE", CodePage().c_str(), text,
                                [](const char* src, size_t, std::string& out) {
                                    out.push_back(*src);
                                    out.push_back('\0');
                                    return size_t(1);
                                });
    return QString(reinterpret_cast<const QChar*>(utf16.data()), qsizetype(utf16.size() / 2));
}

std::string ToCodePage(const QString& text) {
    std::string utf16(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2);
    std::string codePage = CodePage();
    // A character the code page cannot hold becomes '?' (a surrogate pair as one),
    // except the characters that stand for the code page's undefined bytes.
    thread_local Converter converter;
    return Convert(converter, codePage.c_str(), "UTF-16LE", utf16,
                   [&](const char* src, size_t left, std::string& out) {
                       auto lo = static_cast<unsigned char>(src[0]);
                       auto hi = static_cast<unsigned char>(src[1]);
                       bool pair = hi >= 0xD8 && hi <= 0xDB && left >= 4;
                       out.push_back(hi == 0 && Undefined(codePage, lo) ? char(lo) : '?');
                       return size_t(pair ? 4 : 2);
                   });
}

} // namespace wd::platform
