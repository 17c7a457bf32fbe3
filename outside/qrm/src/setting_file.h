#pragma once
// A file named by one of the stand-in's settings, parsed once and read again only when
// the setting names another file or the file's size or time changes.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "host_files.h"
#include "settings.h"

namespace wd::outside::qrm {

template <class T> class SettingFile {
public:
    // Turns the file's bytes into T; false for bytes it refuses.
    using Parse = bool (*)(const std::string& bytes, T* value);

    SettingFile(const Setting& setting, size_t maxSize, Parse parse)
        : setting_(setting), maxSize_(maxSize), parse_(parse) {}

    // The parsed file, and its name in *path; nullptr with *error 0 when the setting is
    // empty, the Windows error of a file that cannot be read, or invalid data for one
    // that is too large or refused.
    const T* Get(int32_t* error, std::string* path = nullptr) {
        std::string name = SettingValue(setting_);
        struct stat st;
        if (name.empty() || stat(name.c_str(), &st) != 0) {
            *error = name.empty() ? 0 : ErrorFromErrno(errno);
            loaded_.reset();
            return nullptr;
        }
        if (!loaded_ || loaded_->path != name || loaded_->size != st.st_size ||
            loaded_->modified.tv_sec != st.st_mtim.tv_sec ||
            loaded_->modified.tv_nsec != st.st_mtim.tv_nsec)
            loaded_ = Load(name, st);
        if (path)
            *path = name;
        *error = loaded_->error;
        return loaded_->error == 0 ? &loaded_->value : nullptr;
    }

    // Forgets the file read, so that the next Get reads the settings again.
    void Reset() { loaded_.reset(); }

private:
    struct Loaded {
        std::string path;
        timespec modified{};
        off_t size = -1;
        int32_t error = 0;
        T value{};
    };

    Loaded Load(const std::string& name, const struct stat& st) const {
        Loaded loaded{name, st.st_mtim, st.st_size, 0, {}};
        if (st.st_size > static_cast<off_t>(maxSize_)) {
            loaded.error = err::kInvalidData;
            return loaded;
        }
        std::ifstream in(name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            loaded.error = err::kGeneralFailure;
        else if (!parse_(bytes, &loaded.value))
            loaded.error = err::kInvalidData;
        return loaded;
    }

    Setting setting_;
    size_t maxSize_;
    Parse parse_;
    std::optional<Loaded> loaded_;
};

} // namespace wd::outside::qrm
