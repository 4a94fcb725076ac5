/*
 * Converts between time points and their stored text, and makes UUIDs. Parsing and formatting both
 * work on fixed character positions. The two kinds of identifier draw their random bytes from one
 * mutex-guarded pool and share one formatter; the ordered kind also keeps the last millisecond and
 * a counter under a mutex of its own.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>

namespace kestrova {
namespace {

using namespace std::chrono;

// Reads exactly `width` ASCII digits at `at`; nothing for anything else.
std::optional<int> digits(std::string_view text, size_t at, size_t width) {
    // Checked before any character is read, so a field cut short by the end of the text gives
    // nothing.
    if (at + width > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + width; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string Clock::now() {
    return string(system_clock::now());
}

std::string Clock::string(Date date) {
    // Floor, not truncation: half a second before 1970 becomes 23:59:59 of 31 December 1969, and
    // the time of day below stays non-negative.
    auto seconds = floor<std::chrono::seconds>(date);
    auto day = floor<days>(seconds);
    year_month_day ymd{day};
    hh_mm_ss time{seconds - day};
    // Written digit by digit: scans stamp three times per finding, by the million.
    std::string text = "0000-00-00T00:00:00Z";
    // Fills a field from its last digit to its first, so 7 in width 2 gives "07".
    auto put = [&](size_t at, size_t width, long value) {
        for (size_t i = width; i-- > 0; value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    const int year = static_cast<int>(ymd.year());
    // Such a year does not fit the four-character field, so the text may grow wider here.
    if (year < 0 || year > 9999) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", year,
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                      static_cast<int>(time.seconds().count()));
        return buffer;
    }
    put(0, 4, year);
    put(5, 2, static_cast<long>(static_cast<unsigned>(ymd.month())));
    put(8, 2, static_cast<long>(static_cast<unsigned>(ymd.day())));
    put(11, 2, static_cast<long>(time.hours().count()));
    put(14, 2, static_cast<long>(time.minutes().count()));
    put(17, 2, static_cast<long>(time.seconds().count()));
    return text;
}

std::optional<Date> Clock::date(std::optional<std::string_view> maybeText) {
    if (!maybeText)
        return std::nullopt;
    // At least 20 characters guarantees that the fixed indexes below exist and that a zone of one
    // character or more remains at 19.
    std::string_view text = *maybeText;
    // yyyy-mm-ddThh:mm:ss followed by Z or ±hh:mm
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // Refuses days the month lacks, such as 30 February, which sys_days would otherwise carry into
    // March.
    if (!ymd.ok())
        return std::nullopt;

    std::chrono::seconds offset{0};
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = hours{*oh} + minutes{*om};
        // The sign covers hours and minutes together, so -00:30 is minus 30 minutes.
        if (zone[0] == '-')
            offset = -offset;
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 14:05:09+02:00 gives 12:05:09Z.
    auto local = sys_days{ymd} + hours{*h} + minutes{*mi} + std::chrono::seconds{*s};
    return Date{local - offset};
}

namespace {

// The canonical lower-case text of a UUID's 16 bytes.
std::string uuidText(const std::array<uint8_t, 16>& bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(hex[bytes[i] >> 4]);
        text.push_back(hex[bytes[i] & 0x0f]);
    }
    return text;
}

// getrandom may return fewer bytes than asked or be interrupted, so the loop goes on until the
// buffer is full.
void fillRandom(uint8_t* bytes, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got > 0)
            filled += static_cast<size_t>(got);
    }
}

// Random bytes drawn from the kernel a block at a time, not one call per identifier: a run writes
// one row per item removed. A child forked after a draw starts with a fresh block, so no two
// processes hand out the same bytes.
class RandomPool {
public:
    // Allocated once and not freed, so identifiers can still be made while static objects are
    // being destroyed. The fork handler is registered along with it and marks the child's copy of
    // the block as spent.
    static RandomPool& shared() {
        static RandomPool* pool = [] {
            auto* made = new RandomPool;
            ::pthread_atfork(nullptr, nullptr, [] { RandomPool::shared().used_ = RandomPool::blockSize; });
            return made;
        }();
        return *pool;
    }

    // `size` must not exceed the block. Bytes left over when a request does not fit are dropped:
    // at 4,088 used, a request for 16 refills the block and starts at 0.
    void take(uint8_t* bytes, size_t size) {
        std::lock_guard lock(mutex_);
        if (used_ + size > block_.size()) {
            fillRandom(block_.data(), block_.size());
            used_ = 0;
        }
        std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(used_), size, bytes);
        used_ += size;
    }

private:
    static constexpr size_t blockSize = 4096;
    std::mutex mutex_;
    std::array<uint8_t, blockSize> block_{};
    size_t used_ = blockSize;
};

} // namespace

std::string newID() {
    std::array<uint8_t, 16> bytes{};
    RandomPool::shared().take(bytes.data(), bytes.size());
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return uuidText(bytes);
}

std::string newOrderedID() {
    static std::mutex mutex;
    static uint64_t lastMillis = 0;
    static uint64_t counter = 0;

    std::array<uint8_t, 16> bytes{};
    uint64_t millis = 0;
    uint64_t sequence = 0;
    {
        // Time and counter are taken as a pair under one lock, so no two threads get the same
        // pair.
        std::lock_guard lock(mutex);
        const auto now = static_cast<uint64_t>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
        // The clock going back, or more than 4,096 identifiers in one millisecond, borrows from the
        // next millisecond rather than break the order.
        if (now > lastMillis) {
            lastMillis = now;
            counter = 0;
        } else if (++counter > 0xfff) {
            // After counter 4,095 at millisecond 1000, the next identifier gets millisecond 1001
            // and counter 0.
            ++lastMillis;
            counter = 0;
        }
        millis = lastMillis;
        sequence = counter;
    }
    RandomPool::shared().take(bytes.data() + 8, 8);
    // Most significant byte first, so comparing the text compares the times.
    for (size_t i = 0; i < 6; ++i)
        bytes[i] = static_cast<uint8_t>(millis >> (40 - 8 * i));
    // The counter's 12 bits follow the version digit: 0x123 gives 0x71 and 0x23, printed as 7123.
    bytes[6] = static_cast<uint8_t>(0x70 | ((sequence >> 8) & 0x0f)); // version 7
    bytes[7] = static_cast<uint8_t>(sequence & 0xff);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return uuidText(bytes);
}

} // namespace kestrova
