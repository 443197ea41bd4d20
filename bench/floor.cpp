// floor read|map|warm TREE
//
// The least work any scanner must do per file, as a yardstick for the tools
// the bench times:
//   read  open, read the first 4 KiB, close
//   map   open, map the whole file, touch its first page, unmap, close
//   warm  open, read every byte, close: fills the page cache before timing
// Each mode walks TREE on one thread and prints the number of regular files
// it met, their total size (map and warm only) and a checksum of the bytes it
// touched, which keeps the compiler from dropping the reads.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Mode { Read, Map, Warm };

struct Totals {
    uint64_t files = 0;
    uint64_t bytes = 0;
    uint64_t checksum = 0;
    uint64_t errors = 0;
};

constexpr size_t kHeadSize = 4096;
constexpr size_t kWarmChunk = 1 << 20;

void VisitFile(int directory, const char* name, Mode mode, Totals& totals, std::vector<uint8_t>& buffer)
{
    const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        ++totals.errors;
        return;
    }
    ++totals.files;
    switch (mode) {
    case Mode::Read: {
        const ssize_t got = ::read(fd, buffer.data(), kHeadSize);
        if (got > 0)
            totals.checksum += buffer[0];
        break;
    }
    case Mode::Map: {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ++totals.errors;
            break;
        }
        const auto size = static_cast<size_t>(info.st_size);
        totals.bytes += size;
        // An empty file cannot be mapped; a scanner opens it and moves on.
        if (size == 0)
            break;
        void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            ++totals.errors;
            break;
        }
        totals.checksum += *static_cast<const volatile uint8_t*>(view);
        ::munmap(view, size);
        break;
    }
    case Mode::Warm:
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            totals.bytes += static_cast<uint64_t>(got);
            totals.checksum += buffer[static_cast<size_t>(got) - 1];
        }
        break;
    }
    ::close(fd);
}

// Descends through directory descriptors, so each open resolves one name
// rather than a whole path: the cheapest walk the system offers.
void Walk(int directoryFd, Mode mode, Totals& totals, std::vector<uint8_t>& buffer)
{
    DIR* listing = ::fdopendir(directoryFd);
    if (listing == nullptr) {
        ::close(directoryFd);
        ++totals.errors;
        return;
    }
    const int directory = ::dirfd(listing);
    std::vector<std::string> subdirectories;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                ++totals.errors;
                continue;
            }
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_REG)
            VisitFile(directory, entry->d_name, mode, totals, buffer);
        else if (type == DT_DIR)
            subdirectories.emplace_back(entry->d_name);
    }
    for (const std::string& name : subdirectories) {
        const int child = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child < 0) {
            ++totals.errors;
            continue;
        }
        Walk(child, mode, totals, buffer);
    }
    ::closedir(listing);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "read" && mode != "map" && mode != "warm") {
        std::fprintf(stderr, "usage: floor read|map|warm TREE\n");
        return 2;
    }
    const int root = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::fprintf(stderr, "floor: %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }
    const Mode chosen = mode == "read" ? Mode::Read : mode == "map" ? Mode::Map : Mode::Warm;
    std::vector<uint8_t> buffer(chosen == Mode::Warm ? kWarmChunk : kHeadSize);
    Totals totals;
    Walk(root, chosen, totals, buffer);
    std::printf("files %" PRIu64 " bytes %" PRIu64 " checksum %" PRIu64 " errors %" PRIu64 "\n", totals.files,
                totals.bytes, totals.checksum, totals.errors);
    return totals.errors == 0 ? 0 : 1;
}
