/*
 * Tests saveExportFile and safeFileName against a ScriptedDesktop that plays the save dialog and
 * the file system. The desktop answers the dialog with dialogAnswer (a cancel when it is unset),
 * records the dialog it was shown in lastSaveDialog, and stores each write in files or fails it
 * when failWrites is set. Each SaveOutcome is checked both directly and through toJson, and
 * safeFileName is checked on its own for the characters it replaces and the length it cuts to.
 */
#include "core/reports/save_export.h"

#include <gtest/gtest.h>

#include "common/utf8.h"
#include "core/platform/scripted_desktop.h"

namespace velmora::reports {
namespace {

using platform::Bytes;
using platform::ScriptedDesktop;

// The dialog gets the suggested name as its default path and one filter made from the given name
// and extension, while the bytes land at whatever path the dialog returns.
TEST(SaveExportFile, OffersTheSuggestedNameWithOneFilterAndWritesTheChosenPath) {
    ScriptedDesktop desktop;
    desktop.dialogAnswer = "/home/u/renamed.xlsx";
    const Bytes bytes{'P', 'K', 3, 4};

    const SaveOutcome outcome =
        saveExportFile(desktop, "sales-2026-12-14.xlsx", platform::wholeBytes(bytes), "Excel", "xlsx");

    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.fileName, "sales-2026-12-14.xlsx");  // the suggested name, not the typed one
    EXPECT_TRUE(outcome.error.empty());
    EXPECT_EQ(desktop.files.at("/home/u/renamed.xlsx"), bytes);
    ASSERT_TRUE(desktop.lastSaveDialog);
    EXPECT_EQ(desktop.lastSaveDialog->defaultPath, "sales-2026-12-14.xlsx");
    ASSERT_EQ(desktop.lastSaveDialog->filters.size(), 1u);
    EXPECT_EQ(desktop.lastSaveDialog->filters[0].name, "Excel");
    EXPECT_EQ(desktop.lastSaveDialog->filters[0].extensions, std::vector<std::string>{"xlsx"});
    // An empty error is written to JSON as null, not as an empty string.
    EXPECT_EQ(toJson(outcome),
              (nlohmann::json{{"saved", true}, {"fileName", "sales-2026-12-14.xlsx"}, {"error", nullptr}}));
}

TEST(SaveExportFile, ACancelIsNeitherSavedNorAnError) {
    // No dialogAnswer is set, so the scripted dialog returns no path and saveExportFile treats
    // that as a cancel.
    ScriptedDesktop desktop;
    const SaveOutcome outcome = saveExportFile(desktop, "products.csv", platform::wholeBytes(Bytes{'a'}), "CSV", "csv");
    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.error.empty());
    EXPECT_TRUE(desktop.files.empty());
}

TEST(SaveExportFile, AFailedWriteComesBackAsItsMessageWithoutThrowing) {
    ScriptedDesktop desktop;
    desktop.dialogAnswer = "/elsewhere/report.pdf";
    // Writes fail with a message that names the path; the outcome must carry that text as its
    // error rather than let it escape as an exception.
    desktop.failWrites = true;
    const SaveOutcome outcome = saveExportFile(desktop, "VELMORA-Report-2026-12-01-2026-12-14.pdf",
                                               platform::wholeBytes(Bytes{'%'}), "PDF", "pdf");
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.error, "forbidden path: /elsewhere/report.pdf");
    EXPECT_EQ(toJson(outcome)["error"], "forbidden path: /elsewhere/report.pdf");
}

// Letters outside ASCII, spaces, parentheses and dots stay as they are; path separators, the other
// characters Windows refuses, and control characters each become one underscore.
TEST(SafeFileName, KeepsOrdinaryNamesAndReplacesWhatFileSystemsRefuse) {
    const std::pair<std::string, std::string> cases[] = {
        {"sales-2026-12-14.xlsx", "sales-2026-12-14.xlsx"},
        {"VELMORA-monthly--.pdf", "VELMORA-monthly--.pdf"},
        {"売上 レポート (3月).csv", "売上 レポート (3月).csv"},
        {"VELMORA-Finance-a/b\\c:d*e?f\"g<h>i|j-../../../etc/passwd.xlsx",
         "VELMORA-Finance-a_b_c_d_e_f_g_h_i_j-.._.._.._etc_passwd.xlsx"},
        {"tab\tnul" + std::string(1, '\0') + "del\x7F.csv", "tab_nul_del_.csv"},
        {"bad \xFF byte.pdf", "bad \xEF\xBF\xBD byte.pdf"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(safeFileName(name), safe) << name;
}

TEST(SafeFileName, CutsANameLongerThanFileSystemsTakeAndKeepsItsExtension) {
    // 15 + 400 + 4 = 419 bytes, cut to 255 bytes by dropping digits from the middle so that the
    // prefix and ".pdf" both survive.
    const std::string ascii = safeFileName("VELMORA-Report-" + std::string(400, '9') + ".pdf");
    EXPECT_EQ(ascii.size(), 255u);
    EXPECT_TRUE(ascii.starts_with("VELMORA-Report-999"));
    EXPECT_TRUE(ascii.ends_with("9.pdf"));

    std::string wide;
    for (int k = 0; k < 100; ++k) wide += "期";  // three bytes each
    // 6 + 300 + 4 = 310 bytes; the 245 bytes left after "sales-" and ".csv" hold 81 whole
    // three-byte characters, which gives 6 + 243 + 4 = 253 bytes.
    const std::string cut = safeFileName("sales-" + wide + ".csv");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_GT(cut.size(), 250u);
    EXPECT_TRUE(cut.ends_with("期.csv")) << cut;  // whole characters only
    EXPECT_TRUE(isValidUtf8(cut));
}

// The name is made safe before the dialog sees it, and the outcome reports that safe form.
TEST(SaveExportFile, OffersAndReportsTheSafeFormOfTheSuggestedName) {
    ScriptedDesktop desktop;
    desktop.dialogAnswer = "/home/u/chosen.csv";
    const SaveOutcome outcome =
        saveExportFile(desktop, "sales-../../x:y.csv", platform::wholeBytes(Bytes{'a'}), "CSV", "csv");
    EXPECT_TRUE(outcome.saved);
    ASSERT_TRUE(desktop.lastSaveDialog);
    EXPECT_EQ(desktop.lastSaveDialog->defaultPath, "sales-.._.._x_y.csv");
    EXPECT_EQ(outcome.fileName, "sales-.._.._x_y.csv");
}

}  // namespace
}  // namespace velmora::reports
