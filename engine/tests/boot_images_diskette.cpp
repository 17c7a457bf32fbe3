#include "boot_images_diskette.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "test_env.h"

extern char** environ;

namespace wd::engine::test {

namespace {

uint16_t Word(const std::vector<uint8_t>& bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// Runs a tool from an argument vector, its output to /dev/null.
void Run(const std::vector<std::string>& args) {
    if (args[0].empty() || args[0].find("NOTFOUND") != std::string::npos)
        throw std::runtime_error("tool not found (scripts/install-deps.sh --tests installs "
                                 "dosfstools and mtools)");
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = {"MTOOLS_SKIP_CHECK=1"};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(err));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed");
}

} // namespace

Geometry GeometryOf(DisketteSize size) {
    return size == DisketteSize::Kb720 ? Geometry{80, 2, 9} : Geometry{80, 2, 18};
}

std::vector<uint8_t> MakeDiskette(DisketteSize size, const std::vector<DisketteFile>& files) {
    wd::test::TempDir dir;
    std::string image = (dir / "diskette.img").string();
    Run({WD_MKFS_FAT, "-C", "-i", "1234ABCD", image, size == DisketteSize::Kb720 ? "720" : "1440"});
    if (!files.empty()) {
        std::vector<std::string> args = {WD_MCOPY, "-i", image};
        for (const DisketteFile& file : files) {
            std::filesystem::path host = dir / file.name;
            wd::test::WriteFile(host, std::string(file.bytes.begin(), file.bytes.end()));
            args.push_back(host.string());
        }
        args.push_back("::");
        Run(args);
    }
    std::string bytes = wd::test::ReadFile(image);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> MergeBootSector(const uint8_t* image, const std::vector<uint8_t>& diskette,
                                     bool zeroParameterBlock) {
    std::vector<uint8_t> sector(image, image + 512);
    for (std::size_t i = 3; i <= 58; ++i)
        sector[i] = zeroParameterBlock ? 0 : diskette.at(i);
    sector[510] = diskette.at(510);
    sector[511] = diskette.at(511);
    return sector;
}

uint32_t DataStart(const std::vector<uint8_t>& diskette) {
    uint32_t rootStart = Word(diskette, 0x0E) + diskette.at(0x10) * Word(diskette, 0x16);
    return rootStart + (Word(diskette, 0x11) * 32 + 511) / 512;
}

bool FindRootEntry(const std::vector<uint8_t>& diskette, const std::string& name,
                   DirectoryEntry* entry) {
    // 8.3 name as the directory holds it: "IO      SYS".
    std::string stored(11, ' ');
    std::size_t dot = name.find('.');
    stored.replace(0, std::min<std::size_t>(dot, 8), name.substr(0, std::min<std::size_t>(dot, 8)));
    if (dot != std::string::npos)
        stored.replace(8, name.size() - dot - 1, name.substr(dot + 1));
    uint32_t rootStart = Word(diskette, 0x0E) + diskette.at(0x10) * Word(diskette, 0x16);
    uint32_t entries = Word(diskette, 0x11);
    for (uint32_t i = 0; i < entries; ++i) {
        std::size_t at = rootStart * 512 + i * 32;
        if (diskette.at(at) == 0)
            break;
        if (std::memcmp(&diskette[at], stored.data(), 11) == 0) {
            entry->firstCluster = Word(diskette, at + 0x1A);
            entry->size = Word(diskette, at + 0x1C) | uint32_t{Word(diskette, at + 0x1E)} << 16;
            return true;
        }
    }
    return false;
}

} // namespace wd::engine::test
