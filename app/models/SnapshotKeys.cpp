/*
 * Keeps one set of sort and search keys per living snapshot in a process-wide table, so callers
 * with the same snapshot share them. of() only creates the empty object; the collation keys and
 * the folded text are built later, each under its own once flag, by whichever thread needs them
 * first.
 */
#include "models/SnapshotKeys.h"

#include <map>

namespace kestrova::app {

std::shared_ptr<const SnapshotKeys> SnapshotKeys::of(const std::shared_ptr<const SessionSnapshot>& snapshot) {
    if (!snapshot)
        return nullptr;
    // By the snapshot's ownership, not its address: a weak pointer keeps its control block, so a
    // later snapshot can never be taken for a freed one at the same place.
    using Key = std::weak_ptr<const SessionSnapshot>;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const SnapshotKeys>, std::owner_less<Key>> made;
    std::shared_ptr<const SnapshotKeys> keys;
    {
        std::lock_guard lock(mutex);
        // Keys of a dead snapshot stay in the table until the next call with a non-null snapshot
        // sweeps them out here.
        std::erase_if(made, [](const auto& entry) { return entry.first.expired(); });
        auto& entry = made[Key(snapshot)];
        // Cheap enough to do under the lock, since the constructor only stores a reference.
        if (!entry)
            entry = std::make_shared<const SnapshotKeys>(*snapshot);
        keys = entry;
    }
    // What is handed out holds the snapshot too, so the keys never outlive what they refer to.
    struct Held {
        std::shared_ptr<const SessionSnapshot> snapshot;
        std::shared_ptr<const SnapshotKeys> keys;
    };
    auto held = std::make_shared<Held>(Held{snapshot, keys});
    // Points at the keys but counts references on Held, so the last copy releases both. The table
    // stores the bare keys and not this pointer, which would keep every snapshot alive and its
    // entry from ever expiring.
    return std::shared_ptr<const SnapshotKeys>(held, held->keys.get());
}

SnapshotKeys::SnapshotKeys(const SessionSnapshot& snapshot) : snapshot_(snapshot) {}

const std::vector<QCollatorSortKey>& SnapshotKeys::nameKeys() const {
    std::call_once(namesMade_, [this] {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        names_.reserve(snapshot_.findings.size());
        for (const auto& finding : snapshot_.findings)
            // Folded first: the collator alone does not make every back end blind to case.
            names_.push_back(collator.sortKey(QString::fromStdString(finding.displayName).toCaseFolded()));
    });
    return names_;
}

void SnapshotKeys::makeSearchText() const {
    std::call_once(searchMade_, [this] {
        const auto& findings = snapshot_.findings;
        // Names "Ab" and "C" with paths "/x" and "/yz" give the text "ab/xc/yz" and the starts 0,
        // 2, 4, 5, 8. The last start lets the final path find its end like any other part.
        starts_.reserve(findings.size() * 2 + 1);
        for (const auto& finding : findings) {
            starts_.push_back(static_cast<uint32_t>(folded_.size()));
            folded_ += fold(QString::fromStdString(finding.displayName));
            starts_.push_back(static_cast<uint32_t>(folded_.size()));
            folded_ += fold(QString::fromStdString(finding.path));
        }
        starts_.push_back(static_cast<uint32_t>(folded_.size()));
    });
}

bool SnapshotKeys::contains(uint32_t finding, QStringView folded) const {
    makeSearchText();
    const QStringView text(folded_);
    const auto at = static_cast<size_t>(finding) * 2;
    const auto part = [&](size_t from) {
        return text.sliced(starts_[from], starts_[from + 1] - starts_[from]);
    };
    // Name and path are searched apart so that no match runs across their border: "b/" is not
    // found in name "ab" with path "/x".
    return part(at).contains(folded) || part(at + 1).contains(folded);
}

void SnapshotKeys::prepare() const {
    makeSearchText();
    nameKeys();
}

QString SnapshotKeys::fold(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        // A surrogate pair is folded as one code point, because its halves have no folding of
        // their own. An unpaired surrogate falls through to the single-unit case.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[i + 1]));
            if (QChar::requiresSurrogates(folded)) {
                out += QChar(QChar::highSurrogate(folded));
                out += QChar(QChar::lowSurrogate(folded));
            } else {
                out += QChar(static_cast<char16_t>(folded));
            }
            ++i;
            continue;
        }
        out += unit.toCaseFolded();
    }
    return out;
}

} // namespace kestrova::app
