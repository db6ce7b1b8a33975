// The C header writer: the text is formed straight into a block buffer and
// written a block at a time, so no copy of the whole text is ever held.
#include "c_header.h"

#include "output/digits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace rastrum {
namespace {

constexpr std::string_view preamble =
    "// Auto-generated NTSC frame data\n#include <stdint.h>\n\nstatic uint16_t frame_data[";
constexpr std::string_view array_open = "] = {\n";
constexpr std::string_view array_close = "\n};\n";
constexpr std::string_view length_declaration = "const unsigned int frame_data_len = ";
constexpr std::string_view length_end = ";\n";
constexpr std::string_view row_indent = "    ";
constexpr std::uint32_t values_per_row = 8;

// Where the formed text goes, a block at a time: take() returns whether the
// block was taken.
class FileSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool take(const char *data, std::size_t size) {
        const char *end = data + size;
        while (data < end) {
            const ssize_t written = ::write(fd_, data, static_cast<std::size_t>(end - data));
            if (written > 0) data += written;
            else if (written < 0 && errno == EINTR) continue;
            else return false;
        }
        return true;
    }

private:
    int fd_;
};

class StringSink {
public:
    explicit StringSink(std::string &text) : text_(&text) {}
    bool take(const char *data, std::size_t size) {
        text_->append(data, size);
        return true;
    }

private:
    std::string *text_;
};

// Text formed through a fixed block buffer and handed to a sink when full;
// remembers whether any block could not be taken.
template <typename Sink>
class BlockWriter {
public:
    explicit BlockWriter(Sink sink) : sink_(sink) {}

    // Room for the longest piece appended at once: indent, a number, comma, line feed.
    static constexpr std::size_t max_piece = 64;
    static_assert(max_piece >= row_indent.size() + max_decimal_chars + 2);

    char *reserve() {
        if (static_cast<std::size_t>(end_ - buffer_) > sizeof buffer_ - max_piece) flush();
        return end_;
    }
    void commit(char *end) { end_ = end; }
    void append(std::string_view text) {
        char *out = reserve();
        std::memcpy(out, text.data(), text.size());
        commit(out + text.size());
    }
    void append_number(std::uint32_t value) {
        char *out = reserve();
        commit(write_decimal(out, value));
    }
    void flush() {
        if (!failed_ && end_ > buffer_) failed_ = !sink_.take(buffer_, static_cast<std::size_t>(end_ - buffer_));
        end_ = buffer_;
    }
    bool failed() const { return failed_; }

private:
    Sink sink_;
    bool failed_ = false;
    char buffer_[1 << 16];
    char *end_ = buffer_;
};

template <typename Sink>
void write_text(BlockWriter<Sink> &out, const std::uint16_t *codes, std::uint32_t count) {
    out.append(preamble);
    out.append_number(count);
    out.append(array_open);
    for (std::uint32_t i = 0; i < count; ++i) {
        char *p = out.reserve();
        const std::uint32_t column = i % values_per_row;
        if (column == 0) p = std::copy(row_indent.begin(), row_indent.end(), p);
        p = write_decimal(p, codes[i]);
        if (i + 1 < count) *p++ = ',';
        if (column == values_per_row - 1) *p++ = '\n';
        out.commit(p);
    }
    out.append(array_close);
    out.append(length_declaration);
    out.append_number(count);
    out.append(length_end);
    out.flush();
}

void report(std::FILE *stream, std::string_view first, const std::string &path,
            std::string_view rest) {
    std::fwrite(first.data(), 1, first.size(), stream);
    std::fwrite(path.data(), 1, path.size(), stream);
    std::fwrite(rest.data(), 1, rest.size(), stream);
    std::fflush(stream);
}

// Removes what a failed save left at `path`, only if it is still the regular
// file that was written (never a device or anything put there since).
void remove_partial(const std::string &path, const struct stat &written) {
    struct stat now {};
    if (!S_ISREG(written.st_mode) || ::lstat(path.c_str(), &now) != 0) return;
    if (now.st_dev == written.st_dev && now.st_ino == written.st_ino) ::unlink(path.c_str());
}

}  // namespace

bool save_as_c_header(const std::uint16_t *codes, std::uint32_t count, const std::string &path) {
    // A path holding a NUL byte names no file the system could open as passed.
    const int fd = path.find('\0') == std::string::npos
                       ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                       : -1;
    if (fd < 0) {
        report(stderr, "Failed to create ", path, "\n");
        return false;
    }
    struct stat written {};
    ::fstat(fd, &written);
    BlockWriter<FileSink> out(FileSink{fd});
    write_text(out, codes, count);
    const bool closed = ::close(fd) == 0;
    if (out.failed() || !closed) {
        remove_partial(path, written);
        report(stderr, "Failed to write ", path, "\n");
        return false;
    }
    report(stdout, "Saved: ", path, " (" + std::to_string(count) + " values)\n");
    return true;
}

std::string c_header_text(const std::uint16_t *codes, std::uint32_t count) {
    std::string text;
    // Room for every code at its widest (five digits and a comma, an indent a row): no regrowth.
    text.reserve(preamble.size() + 64 + std::size_t{count} * 6 + std::size_t{count} / values_per_row * 5);
    BlockWriter<StringSink> out(StringSink{text});
    write_text(out, codes, count);
    return text;
}

}  // namespace rastrum
