/*
 * Hashes memory in one step and files block by block, both through a fresh OpenSSL context. The
 * path-based functions open the file and pass its descriptor to one shared read loop, which checks
 * the file type, the limit and the stop request. Failures to open or read give nothing, while a
 * context that cannot be set up throws.
 */
#include "platform/Sha256.h"

#include "platform/NoAtime.h"
#include "UniqueFd.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace kestrova::Sha256 {
namespace {

constexpr std::size_t blockSize = 1 << 20;

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context newContext() {
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
    return context;
}

Digest finish(EVP_MD_CTX* context) {
    Digest digest{};
    unsigned int length = 0;
    // SHA-256 fills exactly the 32 bytes of Digest. The context takes no more data after this.
    EVP_DigestFinal_ex(context, digest.data(), &length);
    return digest;
}

// One reusable buffer per thread: hashing many small files must not allocate a megabyte each.
std::vector<std::uint8_t>& threadBuffer() {
    // The next hash on the same thread overwrites this buffer, so its content must be used up
    // before then.
    thread_local std::vector<std::uint8_t> buffer(blockSize);
    return buffer;
}

} // namespace

Digest of(std::span<const std::uint8_t> bytes) {
    auto context = newContext();
    EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
    return finish(context.get());
}

Digest of(std::string_view bytes) {
    return of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Digest> ofDescriptor(int fd, std::optional<std::uint64_t> limit, const std::stop_token& stop) {
    struct stat info {};
    // Checked on the open descriptor, so the result holds for the very file that is read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    auto context = newContext();
    auto& buffer = threadBuffer();
    // Without a limit the loop ends at end of file. A limit of 0 reads nothing and gives the
    // digest of empty input.
    std::uint64_t remaining = limit.value_or(UINT64_MAX);
    off_t offset = 0;
    while (remaining > 0) {
        if (stop.stop_requested())
            return std::nullopt;
        // With a limit of 1,500,000 the first read asks for 1,048,576 bytes and, if that is
        // filled, the second for 451,424.
        std::size_t want = remaining < buffer.size() ? static_cast<std::size_t>(remaining) : buffer.size();
        // pread leaves the descriptor's own position alone, so a caller who shares it is not
        // disturbed.
        ssize_t got = pread(fd, buffer.data(), want, offset);
        if (got < 0) {
            // An interrupted read is tried again from the same offset, after another look at stop.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // A file shorter than the limit is no error: the digest covers what was there.
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
        offset += got;
        remaining -= static_cast<std::uint64_t>(got);
    }
    return finish(context.get());
}

std::optional<Digest> ofFile(const std::filesystem::path& path, std::optional<std::uint64_t> limit,
                             const std::stop_token& stop) {
    // O_NONBLOCK lets the open return at once on a FIFO, which ofDescriptor() then rejects.
    UniqueFd fd(NoAtime::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    return ofDescriptor(fd.get(), limit, stop);
}

std::optional<Digest> ofFileOfLength(const std::filesystem::path& path, std::int64_t length,
                                     std::optional<std::uint64_t> limit, const std::stop_token& stop) {
    UniqueFd fd(NoAtime::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    // Asks the open descriptor, not the path, so both checks concern the file being hashed even if
    // the path is replaced meanwhile.
    auto sameLength = [&] {
        struct stat info {};
        return ::fstat(fd.get(), &info) == 0 && info.st_size == length;
    };
    if (length < 0 || !sameLength())
        return std::nullopt;
    // A negative length was turned away above; here it would become a huge bound.
    auto bound = static_cast<std::uint64_t>(length);
    if (limit && *limit < bound)
        bound = *limit;
    auto digest = ofDescriptor(fd.get(), bound, stop);
    if (!digest || !sameLength())
        return std::nullopt;
    return digest;
}

std::string hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (auto byte : digest) {
        // The high half comes first: 0x3f gives "3f".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace kestrova::Sha256
