// The log sheet's rows: their column texts, and a read that fails is said, not dropped.
#include "screens/module/LogSheetPresenter.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

TEST(LogSheetPresenterTest, ColumnTexts) {
    struct Case {
        CleanupLog row;
        LogRowText text;
    } cases[] = {
        {CleanupLog("run", std::nullopt, "/home/al/a.log", "trashed", 4200, true, std::nullopt),
         {"\u2713 trashed", "~/a.log", "4 KB", ""}},
        {CleanupLog("run", std::nullopt, "/home/alice/b", "failed", 0, false,
                    std::string("Permission denied")),
         {"\u2715 failed", "/home/alice/b", "0 bytes", "Permission denied"}},
        // A task is stored by its key; the user knows it by its title.
        {CleanupLog("run", std::nullopt, "task://reindex_spotlight", "ran", 0, true, std::nullopt),
         {"\u2713 ran", "Rebuild the file search index", "0 bytes", ""}},
        {CleanupLog("run", std::nullopt, "task://retired_key", "failed", 0, false, std::string("Gone")),
         {"\u2715 failed", "retired_key", "0 bytes", "Gone"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogSheetPresenter::rowText(c.row, "/home/al"), c.text) << c.row.path;
}

} // namespace
} // namespace kestrova::app
