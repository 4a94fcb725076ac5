/*
 * Takes one reading of the machine from the text files of the proc and sys folders and from
 * statvfs on the disk path. Monitors::read opens both folders once and runs the readers in turn;
 * each fills the fields it can and leaves the others as they are, so an absent source does not
 * stop the rest. Processor load, network rates and process shares come from differences against
 * the previous reading's counters. The readers share one text buffer, so a text has to be parsed
 * or copied before the next read.
 */
#include "monitors/Monitors.h"

#include "files/DirectoryWalker.h"
#include "UniqueFd.h"
#include "Utf8Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

int64_t clampToInt64(uint64_t value) {
    return value > static_cast<uint64_t>(int64Max) ? int64Max : static_cast<int64_t>(value);
}

// Negative values and NaN become 0. The limit lies just below the largest int64_t, because casting
// a double that does not fit is undefined.
int64_t clampToInt64(double value) {
    if (!(value >= 0))
        return 0;
    return value >= 9.2e18 ? int64Max : static_cast<int64_t>(value);
}

double clampPercent(double value) {
    // NaN is caught first because std::clamp would hand it back unchanged.
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 100.0);
}

// Reads small kernel text files with one read each into a buffer that lives for the whole pass.
class TextFiles {
public:
    TextFiles() : buffer_(64 * 1024) {}

    // The file's text, valid until the next read; nothing when it cannot be opened or read.
    std::optional<std::string_view> read(int dirFd, const char* relative) {
        // A negative descriptor stands for a folder that could not be opened; turning it away here
        // spares most callers a check of their own.
        if (dirFd < 0)
            return std::nullopt;
        UniqueFd fd(openat(dirFd, relative, O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd)
            return std::nullopt;
        size_t filled = 0;
        for (;;) {
            ssize_t count = ::read(fd.get(), buffer_.data() + filled, buffer_.size() - filled);
            if (count < 0) {
                // A signal interrupted the read before it delivered anything, so it is simply
                // repeated.
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            filled += static_cast<size_t>(count);
            // A kernel file hands over everything that fits in one read; only a full buffer needs more.
            if (filled < buffer_.size())
                break;
            // The next read goes on at filled, behind the bytes already there: a full 64 KiB
            // buffer grows to 128 KiB. Resizing may move the storage, so views from earlier reads
            // are lost.
            buffer_.resize(buffer_.size() * 2);
        }
        return std::string_view(buffer_.data(), filled);
    }

private:
    std::vector<char> buffer_;
};

UniqueFd openFolder(const std::string& path) {
    return UniqueFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Splits off the next whitespace-separated word.
std::string_view nextWord(std::string_view& text) {
    size_t start = text.find_first_not_of(" \t\n");
    // With no word left the result is empty, which number() turns into nothing; that is how
    // parsers notice a line that is too short.
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    size_t end = text.find_first_of(" \t\n", start);
    std::string_view word =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    return word;
}

// The newline is removed but not returned. A last line without one takes the rest of the text, so
// loops that run until the text is empty do end.
std::string_view nextLine(std::string_view& text) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// Parsing stops at the first character that does not fit, so "12ab" gives 12, and callers that
// need the whole word must check it themselves. Leading spaces, an empty word and a value out of
// range give nothing.
template <class T> std::optional<T> number(std::string_view word) {
    T value{};
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end == word.data())
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\n");
    return text.substr(start, end - start + 1);
}

std::optional<MonitorReading::CPUTicks> parseCpuLine(std::string_view stat) {
    std::string_view line = nextLine(stat);
    // The first line sums all processors; the lines "cpu0", "cpu1" and so on are not read.
    if (nextWord(line) != "cpu")
        return std::nullopt;
    std::array<uint64_t, 8> values{}; // user nice system idle iowait irq softirq steal
    size_t count = 0;
    for (; count < values.size(); ++count) {
        auto value = number<uint64_t>(nextWord(line));
        if (!value)
            break;
        values[count] = *value;
    }
    // The first four counters are required; later ones that are absent stay 0.
    if (count < 4)
        return std::nullopt;
    MonitorReading::CPUTicks ticks;
    ticks.user = values[0];
    ticks.nice = values[1];
    // With system 30, irq 1, softirq 4 and steal 0 this is 35; with idle 800 and iowait 20 the
    // idle sum is 820.
    ticks.system = values[2] + values[5] + values[6] + values[7];
    ticks.idle = values[3] + values[4];
    return ticks;
}

void readCPU(MonitorReading& reading, const MonitorReading* previous, std::optional<std::string_view> stat) {
    auto ticks = stat ? parseCpuLine(*stat) : std::nullopt;
    if (!ticks)
        return;
    // Kept even when no load can be computed, since the next reading needs it as its starting
    // point.
    reading.cpuTicks = ticks;
    if (!previous || !previous->cpuTicks)
        return;
    const auto& before = *previous->cpuTicks;
    // Unsigned arithmetic wraps; a total that comes out absurd (a counter went backwards, as when a
    // processor goes offline) keeps the previous load instead.
    uint64_t busy = (ticks->user + ticks->system + ticks->nice) - (before.user + before.system + before.nice);
    uint64_t idle = ticks->idle - before.idle;
    uint64_t total = busy + idle;
    // 30 busy and 70 idle ticks give a load of 0.3. If busy falls by 5 while idle grows by 2, the
    // total wraps to just under 2^64 and fails the upper limit; two reads within one tick give 0
    // and fail the lower one.
    if (total >= 1 && total <= static_cast<uint64_t>(int64Max) - 1) {
        double load = static_cast<double>(busy) / static_cast<double>(total);
        reading.cpuLoad = std::isnan(load) ? 0 : std::clamp(load, 0.0, 1.0);
    } else {
        reading.cpuLoad = previous->cpuLoad.value_or(0);
    }
}

struct MemInfo {
    std::optional<int64_t> total, available, swapTotal, swapFree;
};

MemInfo parseMeminfo(std::string_view text) {
    MemInfo info;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, colon);
        // Points at the field to fill for the four keys of interest; a null slot skips the line.
        std::optional<int64_t>* slot = key == "MemTotal"       ? &info.total
                                       : key == "MemAvailable" ? &info.available
                                       : key == "SwapTotal"    ? &info.swapTotal
                                       : key == "SwapFree"     ? &info.swapFree
                                                               : nullptr;
        if (!slot)
            continue;
        std::string_view rest = line.substr(colon + 1);
        auto value = number<int64_t>(nextWord(rest));
        if (!value || *value < 0)
            continue;
        // The kernel's "kB" means 1024 bytes, so 2048 kB becomes 2,097,152. The limit is tested by
        // division before multiplying, because signed overflow is undefined.
        int64_t factor = nextWord(rest) == "kB" ? 1024 : 1;
        *slot = *value > int64Max / factor ? int64Max : *value * factor;
    }
    return info;
}

void readMemory(MonitorReading& reading, TextFiles& files, int procFd) {
    auto text = files.read(procFd, "meminfo");
    if (!text)
        return;
    MemInfo info = parseMeminfo(*text);
    // A total of zero counts as absent, which also keeps it from serving as a divisor later.
    if (info.total && *info.total > 0)
        reading.ramTotal = info.total;
    // Available memory includes cache the kernel can give back, so such cache does not count as
    // used. The clamp keeps the result between 0 and the total.
    if (reading.ramTotal && info.available)
        reading.ramUsed = std::clamp<int64_t>(*reading.ramTotal - *info.available, 0, *reading.ramTotal);
    if (info.swapTotal && info.swapFree)
        reading.swapBytes = std::max<int64_t>(0, *info.swapTotal - *info.swapFree);

    // The stall file is absent on older kernels and unreadable when pressure accounting is off.
    if (auto stall = files.read(procFd, "pressure/memory"))
        reading.ramPressure = Monitors::pressureFromStall(*stall);
    // Reached when the stall file is missing or holds no usable average; the level is then judged
    // from the share of available memory.
    if (!reading.ramPressure && reading.ramTotal && info.available)
        reading.ramPressure = Monitors::pressureFromAvailable(*info.available, *reading.ramTotal);
}

void readDisk(MonitorReading& reading, const std::string& path) {
    struct statvfs volume {};
    // On failure the three disk fields stay empty, which is different from a disk with 0 bytes
    // free.
    if (statvfs(path.c_str(), &volume) != 0)
        return;
    auto bytes = [&](uint64_t blocks) {
        // Block counts are in units of f_frsize, not f_bsize: 262,144 blocks of 4096 bytes are
        // 1,073,741,824 bytes. A product too large for 64 bits is reported as the largest int64_t.
        uint64_t size = volume.f_frsize;
        return size != 0 && blocks > std::numeric_limits<uint64_t>::max() / size
                   ? int64Max
                   : clampToInt64(blocks * size);
    };
    reading.diskTotal = bytes(volume.f_blocks);
    // f_bavail leaves out the blocks reserved for root, so this is what ordinary programs can
    // still use.
    reading.diskFree = bytes(volume.f_bavail);
    // Linux keeps no space that it frees on demand.
    reading.diskPurgeable = 0;
}

// A battery's attribute files as numbers (micro-units) and words.
class PowerSupply {
public:
    // Borrows the reader and the descriptor without owning them, so copies are cheap but the
    // opened folder must outlive them.
    PowerSupply(TextFiles& files, int fd) : files_(files), fd_(fd) {}

    std::optional<double> value(const char* name) {
        auto text = files_.read(fd_, name);
        if (!text)
            return std::nullopt;
        auto parsed = number<int64_t>(trimmed(*text));
        // Returned as double so that the ratios worked out later are not cut to whole numbers.
        return parsed ? std::optional<double>(static_cast<double>(*parsed)) : std::nullopt;
    }
    // Returns a copy because the next read reuses the buffer. A missing file gives an empty word.
    std::string word(const char* name) {
        auto text = files_.read(fd_, name);
        return text ? std::string(trimmed(*text)) : std::string();
    }

private:
    TextFiles& files_;
    int fd_;
};

// Filters values that will be used as divisors; a full or design capacity of 0 counts as unknown.
std::optional<double> positive(std::optional<double> value) {
    return value && *value > 0 ? value : std::nullopt;
}

std::optional<int> minutesFromHours(double hours) {
    // Written so that NaN fails too. The upper limit keeps the cast within int; 1.75 hours give
    // 105 minutes.
    if (!(hours >= 0) || hours * 60 > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(hours * 60);
}

void readBatteryFrom(MonitorReading& reading, PowerSupply supply) {
    // A driver may report energy or charge; the two are in different units, so each is only ever
    // divided by its own kind.
    auto energyNow = supply.value("energy_now"), energyFull = positive(supply.value("energy_full"));
    auto chargeNow = supply.value("charge_now"), chargeFull = positive(supply.value("charge_full"));
    // The driver's own percentage comes first, then energy, then charge: 30,000,000 of 40,000,000
    // gives 75.
    if (auto capacity = supply.value("capacity"))
        reading.batteryPct = clampPercent(*capacity);
    else if (energyNow && energyFull)
        reading.batteryPct = clampPercent(*energyNow / *energyFull * 100);
    else if (chargeNow && chargeFull)
        reading.batteryPct = clampPercent(*chargeNow / *chargeFull * 100);

    // Health compares what the battery holds when full with what it was designed to hold:
    // 40,000,000 of 50,000,000 gives 80.
    if (auto design = positive(supply.value("energy_full_design")); design && energyFull)
        reading.batteryHealthPct = clampPercent(*energyFull / *design * 100);
    else if (auto chargeDesign = positive(supply.value("charge_full_design")); chargeDesign && chargeFull)
        reading.batteryHealthPct = clampPercent(*chargeFull / *chargeDesign * 100);

    // The upper limit keeps the cast within the range of int.
    if (auto cycles = supply.value("cycle_count"); cycles && *cycles >= 0 && *cycles <= 1e9)
        reading.batteryCycles = static_cast<int>(*cycles);

    std::string status = supply.word("status");
    // With a status not named here, or none, charging stays empty and no remaining time is worked
    // out.
    if (status == "Charging")
        reading.charging = true;
    else if (status == "Discharging" || status == "Not charging" || status == "Full")
        reading.charging = false;

    // Drivers either give the times in seconds or leave them to be worked out from the present draw
    // (some report the draw as a negative number while discharging).
    auto draw = [](std::optional<double> value) {
        // A draw of 0 counts as unknown, since the remaining time is divided by it.
        return value && *value != 0 ? std::optional<double>(std::fabs(*value)) : std::nullopt;
    };
    auto power = draw(supply.value("power_now")), current = draw(supply.value("current_now"));
    // The driver's seconds are preferred: 5400 give 90 minutes. Otherwise 30,000,000
    // microwatt-hours at a draw of 10,000,000 microwatts last 3 hours, or 180 minutes; charge and
    // current work the same way.
    if (status == "Discharging") {
        if (auto seconds = supply.value("time_to_empty_now"); seconds && *seconds >= 0)
            reading.minutesRemaining = minutesFromHours(*seconds / 3600);
        else if (energyNow && power)
            reading.minutesRemaining = minutesFromHours(*energyNow / *power);
        else if (chargeNow && current)
            reading.minutesRemaining = minutesFromHours(*chargeNow / *current);
    } else if (status == "Charging") {
        // While charging, what counts is the part still to be filled. It is held at 0 or more
        // because the present level can be reported above the full one.
        if (auto seconds = supply.value("time_to_full_now"); seconds && *seconds >= 0)
            reading.minutesRemaining = minutesFromHours(*seconds / 3600);
        else if (energyNow && energyFull && power)
            reading.minutesRemaining = minutesFromHours(std::max(0.0, *energyFull - *energyNow) / *power);
        else if (chargeNow && chargeFull && current)
            reading.minutesRemaining = minutesFromHours(std::max(0.0, *chargeFull - *chargeNow) / *current);
    }
}

// The first system battery in name order; batteries of mice and other devices report the scope
// "Device" and are left out.
void readBattery(MonitorReading& reading, TextFiles& files, int sysFd) {
    if (sysFd < 0)
        return;
    UniqueFd supplies(openat(sysFd, "class/power_supply", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!supplies)
        return;
    std::vector<std::string> names;
    std::vector<char> listing(8192);
    DirectoryReader reader(supplies.get(), listing);
    for (DirectoryReader::Entry entry; reader.next(entry);)
        names.emplace_back(entry.name);
    // A directory listing has no fixed order; sorting makes successive passes settle on the same
    // battery.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        UniqueFd supply(openat(supplies.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!supply)
            continue;
        PowerSupply attributes(files, supply.get());
        // A supply without a scope file gives an empty word and so passes as a system battery.
        if (attributes.word("type") != "Battery" || attributes.word("scope") == "Device")
            continue;
        readBatteryFrom(reading, attributes);
        return;
    }
}

// Loopback, container and bridge interfaces carry traffic that a physical one carries as well, or
// none that leaves the machine. A physical interface has a device behind it in /sys.
bool isPhysicalInterface(std::string_view name, int netFd) {
    for (std::string_view prefix : {"lo", "veth", "docker", "br-", "virbr", "vnet"}) {
        // "lo" has to match the whole name, unlike the other prefixes, so an interface whose name
        // merely begins with it is kept.
        if (name.starts_with(prefix) && (prefix != "lo" || name == "lo"))
            return false;
    }
    // Without the sys folder the name alone decides.
    if (netFd < 0)
        return true;
    std::string device(name);
    device += "/device";
    // The "device" entry is a symbolic link; the link itself is tested, not what it points to.
    return faccessat(netFd, device.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

void readNetwork(MonitorReading& reading, const MonitorReading* previous, TextFiles& files, int procFd,
                 int sysFd) {
    // This may fail without ending the reader: the counters come from proc, and only the check for
    // a device is lost.
    UniqueFd net(sysFd >= 0 ? openat(sysFd, "class/net", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    auto text = files.read(procFd, "net/dev");
    if (!text)
        return;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::string_view line = nextLine(rest);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue; // the two header lines
        std::string_view name = trimmed(line.substr(0, colon));
        if (name.empty() || !isPhysicalInterface(name, net.get()))
            continue;
        std::string_view values = line.substr(colon + 1);
        std::array<uint64_t, 9> fields{}; // received bytes ... sent bytes is the ninth
        // A line with fewer than nine numbers is left out whole, so a half-read interface never
        // enters the totals.
        bool complete = true;
        for (auto& field : fields) {
            auto value = number<uint64_t>(nextWord(values));
            if (!value) {
                complete = false;
                break;
            }
            field = *value;
        }
        if (complete)
            reading.netTotals[std::string(name)] = {fields[0], fields[8]};
    }

    // By now the totals are stored, so even a first reading gives the next one something to
    // compare with.
    if (!previous)
        return;
    double seconds = std::chrono::duration<double>(reading.takenAt - previous->takenAt).count();
    // The system clock can be set back between readings; without a positive time span there is no
    // rate.
    if (!(seconds > 0))
        return;
    // The counters are 64-bit and only go back when the interface was re-created or reset: that
    // pass has no rate rather than one computed from a wrap that never happened.
    uint64_t received = 0, sent = 0;
    bool receivedReset = false, sentReset = false;
    for (const auto& [name, totals] : reading.netTotals) {
        auto before = previous->netTotals.find(name);
        // An interface that is new since the last reading is left out, as its whole counter would
        // otherwise show up as traffic of this interval.
        if (before == previous->netTotals.end())
            continue;
        if (totals.inBytes >= before->second.inBytes)
            received += totals.inBytes - before->second.inBytes;
        else
            receivedReset = true;
        if (totals.outBytes >= before->second.outBytes)
            sent += totals.outBytes - before->second.outBytes;
        else
            sentReset = true;
    }
    // One interface going backwards drops this direction for the pass, while the other direction
    // keeps its rate. 3,000,000 bytes received in 2 seconds give 1,500,000 bytes per second.
    if (!receivedReset)
        reading.netDownBps = clampToInt64(static_cast<double>(received) / seconds);
    if (!sentReset)
        reading.netUpBps = clampToInt64(static_cast<double>(sent) / seconds);
}

void readUptime(MonitorReading& reading, TextFiles& files, int procFd) {
    auto text = files.read(procFd, "uptime");
    if (!text)
        return;
    std::string_view rest = *text;
    // Only the first number of the file is the uptime. Its fraction is cut off, and less than one
    // second leaves the field empty.
    auto seconds = number<double>(nextWord(rest));
    if (seconds && *seconds >= 1)
        reading.uptimeSeconds = static_cast<int64_t>(*seconds);
}

struct ProcessStat {
    // Points into the text that was parsed, so it has to be used or copied before the next file is
    // read.
    std::string_view name;
    uint64_t ticks = 0; // user + system time in clock ticks
    int64_t residentPages = 0;
};

// "pid (name) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ")".
std::optional<ProcessStat> parseProcessStat(std::string_view text) {
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcessStat stat;
    stat.name = text.substr(open + 1, close - open - 1);
    std::string_view rest = text.substr(close + 1);
    // Fields after the name, counted from the state (field 3 of the kernel's list): utime is the
    // 12th word, stime the 13th, rss the 22nd.
    std::optional<uint64_t> user, system;
    std::optional<int64_t> rss;
    for (int index = 1; index <= 22; ++index) {
        std::string_view word = nextWord(rest);
        // A line that ends before the 22nd word is rejected whole, so no process enters with half
        // its numbers.
        if (word.empty())
            return std::nullopt;
        if (index == 12)
            user = number<uint64_t>(word);
        else if (index == 13)
            system = number<uint64_t>(word);
        else if (index == 22)
            rss = number<int64_t>(word);
    }
    if (!user || !system || !rss)
        return std::nullopt;
    stat.ticks = *user + *system;
    // A negative page count is taken as 0.
    stat.residentPages = std::max<int64_t>(0, *rss);
    return stat;
}

// The kernel keeps at most 15 bytes of a process's name ("com.vellorquadi").
constexpr size_t kernelNameLimit = 15;

// A name the kernel may have cut, made whole from the command line: the file name of its first
// word, when that begins with what the kernel kept (a process that renamed itself keeps its name).
std::optional<std::string_view> fullProgramName(std::optional<std::string_view> commandLine,
                                                std::string_view kernelName) {
    if (!commandLine)
        return std::nullopt;
    // Arguments are separated by zero bytes. A kernel thread has an empty command line, which
    // fails the length test below and leaves the kernel's name.
    std::string_view program = commandLine->substr(0, commandLine->find('\0'));
    if (auto slash = program.rfind('/'); slash != std::string_view::npos)
        program.remove_prefix(slash + 1);
    // The kernel's "gnome-terminal-" and the program "gnome-terminal-server" match, and the longer
    // name is returned. A program name that is no longer adds nothing.
    if (program.size() <= kernelName.size() || !program.starts_with(kernelName))
        return std::nullopt;
    return program;
}

// With equal processor share the larger memory wins; on a first reading all shares are 0, so
// memory alone ranks the processes.
bool busier(const ProcessReading& a, const ProcessReading& b) {
    return a.cpu > b.cpu || (a.cpu == b.cpu && a.ram > b.ram);
}

// One pass over the numbered folders of proc fills two lists: the processor time of each process
// it can parse, for the next reading, and the few busiest ones for display.
void readProcesses(MonitorReading& reading, const MonitorReading* previous, TextFiles& files, int procFd) {
    if (procFd < 0)
        return;
    // Both values are fixed while the system runs, so they are asked for once. Both also serve as
    // divisors, hence the check that follows.
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (ticksPerSecond <= 0 || pageSize <= 0)
        return;
    // At 100 ticks per second one tick is 10,000,000 nanoseconds.
    const uint64_t nanosecondsPerTick = 1'000'000'000ULL / static_cast<uint64_t>(ticksPerSecond);

    double interval = 0;
    // In nanoseconds, like the process times, so their quotient is a share of one core:
    // 500,000,000 over 1,000,000,000 is 0.5.
    if (previous)
        interval = std::chrono::duration<double, std::nano>(reading.takenAt - previous->takenAt).count();

    // The listing gets its own descriptor: getdents moves the offset of the one it reads.
    UniqueFd listingFd(openat(procFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listingFd)
        return;
    std::vector<char> listing(32 * 1024);
    DirectoryReader reader(listingFd.get(), listing);
    reading.processCPUTimes.reserve(512);
    std::vector<ProcessReading>& top = reading.topProcesses;
    // One place more than is kept, because a newcomer is inserted before the last one is dropped.
    top.reserve(Monitors::topProcessCount + 1);
    // The longest path is ten digits, "/cmdline" and the closing zero, 19 bytes in all.
    char path[32];
    for (DirectoryReader::Entry entry; reader.next(entry);) {
        auto pid = number<int32_t>(entry.name);
        // number() stops at the first character that is not a digit, so this also demands that the
        // name ends there; "12ab" is skipped.
        if (!pid || *pid < 1 || entry.name[std::strspn(entry.name, "0123456789")] != 0)
            continue;
        std::snprintf(path, sizeof path, "%d/stat", *pid);
        // A process that ended since the listing simply drops out of this pass.
        auto text = files.read(procFd, path);
        auto stat = text ? parseProcessStat(*text) : std::nullopt;
        if (!stat)
            continue;
        uint64_t time = stat->ticks * nanosecondsPerTick;
        // Recorded before the ranking, since a process outside the list now may be among the
        // busiest next time and then needs a starting point.
        reading.processCPUTimes.emplace_back(*pid, time);

        ProcessReading process;
        process.pid = *pid;
        if (interval > 0 && previous) {
            // A process new since the last reading keeps a share of 0. A smaller time than before
            // means the pid now belongs to another process; subtracting would wrap.
            if (auto before = previous->processTime(*pid); before && time >= *before)
                process.cpu = static_cast<double>(time - *before) / interval;
        }
        process.ram = stat->residentPages > int64Max / pageSize ? int64Max : stat->residentPages * pageSize;

        // Kept busiest first; a newcomer goes after the ones it ties with, so ties keep listing order.
        auto at =
            std::find_if(top.begin(), top.end(), [&](const auto& kept) { return busier(process, kept); });
        // Leaving here, before any name is worked out, spares the second file read for processes
        // that do not make the list.
        if (at == top.end() && top.size() >= static_cast<size_t>(Monitors::topProcessCount))
            continue;
        process.name = Utf8Text::repaired(stat->name); // names are bytes
        // Only a name that fills the limit can have been cut; a shorter one is complete.
        if (stat->name.size() == kernelNameLimit) {
            const std::string kernelName(stat->name); // the next read reuses the buffer it points into
            std::snprintf(path, sizeof path, "%d/cmdline", *pid);
            if (auto full = fullProgramName(files.read(procFd, path), kernelName))
                process.name = Utf8Text::repaired(*full);
        }
        if (process.name.empty())
            process.name = "pid " + std::to_string(*pid);
        // The position found above still holds, because nothing has changed the list since.
        top.insert(at, std::move(process));
        if (top.size() > static_cast<size_t>(Monitors::topProcessCount))
            top.pop_back();
    }
    auto byPid = [](const auto& a, const auto& b) { return a.first < b.first; };
    // processTime searches this list by halves in the next pass and relies on the order. Checking
    // first avoids a sort when the listing already came in order.
    if (!std::is_sorted(reading.processCPUTimes.begin(), reading.processCPUTimes.end(), byPid))
        std::sort(reading.processCPUTimes.begin(), reading.processCPUTimes.end(), byPid);
}

} // namespace

std::optional<std::string> Monitors::pressureFromStall(std::string_view text) {
    std::optional<double> some, full;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        std::string_view kind = nextWord(line);
        std::string_view average = nextWord(line);
        // Only a second word that is the ten-second average counts; the 6 below is the length of
        // "avg10=".
        if (!average.starts_with("avg10="))
            continue;
        auto value = number<double>(average.substr(6));
        if (kind == "some")
            some = value;
        else if (kind == "full")
            full = value;
    }
    // Returning nothing, and not "normal", lets readMemory fall back on available memory.
    if (!some && !full)
        return std::nullopt;
    // Time in which all tasks stalled outranks time in which some did: full 3 with some 25 is
    // "warning", full 12 is "critical".
    if (full.value_or(0) >= 10)
        return "critical";
    if (some.value_or(0) >= 10)
        return "warning";
    return "normal";
}

std::string Monitors::pressureFromAvailable(int64_t available, int64_t total) {
    // Raising the total to at least 1 avoids a division by zero. 1 GiB available of 16 is 0.0625,
    // which gives "warning".
    double ratio = static_cast<double>(available) / static_cast<double>(std::max<int64_t>(total, 1));
    return ratio < 0.05 ? "critical" : ratio < 0.15 ? "warning" : "normal";
}

MonitorReading Monitors::read(const MonitorReading* previous) {
    return read(previous, MonitorSources{}, std::chrono::system_clock::now());
}

MonitorReading Monitors::read(const MonitorReading* previous, const MonitorSources& sources, Date now) {
    MonitorReading reading;
    // Set before the readers run, because the network and process readers subtract the previous
    // time from it.
    reading.takenAt = now;
    TextFiles files;
    UniqueFd proc = openFolder(sources.procRoot);
    UniqueFd sys = openFolder(sources.sysRoot);

    // The view returned by files.read is consumed inside this call, before readMemory reuses the
    // buffer.
    readCPU(reading, previous, files.read(proc.get(), "stat"));
    readMemory(reading, files, proc.get());
    readDisk(reading, sources.diskPath);
    readBattery(reading, files, sys.get());
    readNetwork(reading, previous, files, proc.get(), sys.get());
    readUptime(reading, files, proc.get());
    readProcesses(reading, previous, files, proc.get());
    return reading;
}

} // namespace kestrova
