#include "core/reports/save_export.h"

#include <gtest/gtest.h>

#include "core/platform/scripted_desktop.h"

namespace velmora::reports {
namespace {

using platform::Bytes;
using platform::ScriptedDesktop;

TEST(SaveExportFile, OffersTheSuggestedNameWithOneFilterAndWritesTheChosenPath) {
    ScriptedDesktop desktop;
    desktop.dialogAnswer = "/home/u/renamed.xlsx";
    const Bytes bytes{'P', 'K', 3, 4};

    const SaveOutcome outcome = saveExportFile(desktop, "sales-2026-12-14.xlsx", bytes, "Excel", "xlsx");

    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.fileName, "sales-2026-12-14.xlsx");  // the suggested name, not the typed one
    EXPECT_TRUE(outcome.error.empty());
    EXPECT_EQ(desktop.files.at("/home/u/renamed.xlsx"), bytes);
    ASSERT_TRUE(desktop.lastSaveDialog);
    EXPECT_EQ(desktop.lastSaveDialog->defaultPath, "sales-2026-12-14.xlsx");
    ASSERT_EQ(desktop.lastSaveDialog->filters.size(), 1u);
    EXPECT_EQ(desktop.lastSaveDialog->filters[0].name, "Excel");
    EXPECT_EQ(desktop.lastSaveDialog->filters[0].extensions, std::vector<std::string>{"xlsx"});
    EXPECT_EQ(toJson(outcome), (nlohmann::json{{"saved", true}, {"fileName", "sales-2026-12-14.xlsx"}, {"error", nullptr}}));
}

TEST(SaveExportFile, ACancelIsNeitherSavedNorAnError) {
    ScriptedDesktop desktop;
    const SaveOutcome outcome = saveExportFile(desktop, "products.csv", Bytes{'a'}, "CSV", "csv");
    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.error.empty());
    EXPECT_TRUE(desktop.files.empty());
}

TEST(SaveExportFile, AFailedWriteComesBackAsItsMessageWithoutThrowing) {
    ScriptedDesktop desktop;
    desktop.dialogAnswer = "/elsewhere/report.pdf";
    desktop.failWrites = true;
    const SaveOutcome outcome = saveExportFile(desktop, "VELMORA-Report-2026-12-01-2026-12-14.pdf", Bytes{'%'}, "PDF", "pdf");
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.error, "forbidden path: /elsewhere/report.pdf");
    EXPECT_EQ(toJson(outcome)["error"], "forbidden path: /elsewhere/report.pdf");
}

}  // namespace
}  // namespace velmora::reports
