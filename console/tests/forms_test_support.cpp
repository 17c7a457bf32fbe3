#include <gtest/gtest.h>

#include "forms_test_support.h"

#include <QCoreApplication>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>

#include "test_env.h"
#include "wd/common/message_table.h"

namespace wd::test {

void SaveScreenshot(QWidget* window, const std::string& name) {
    // Beside the product folder when the test runs under ctest, else beside the program.
    const char* stage = std::getenv("WD_STAGE");
    const std::filesystem::path dir =
        (stage && *stage
             ? std::filesystem::path(stage).parent_path()
             : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())) /
        "screenshots";
    std::filesystem::create_directories(dir);
    const QPixmap picture = window->grab();
    EXPECT_TRUE(picture.save(QString::fromStdString((dir / (name + ".png")).string()))) << name;
}

} // namespace wd::test

namespace {

// The windows show the product's own texts, as in the screenshots a reviewer reads.
class ProductMessageTable : public ::testing::Environment {
public:
    void SetUp() override {
        const char* stage = std::getenv("WD_STAGE");
        if (!stage || !*stage)
            return;
        const std::filesystem::path table = std::filesystem::path(stage) / "wdfw.MSG";
        if (std::filesystem::exists(table))
            wd::common::MessageTable = wd::common::ParseMessageTable(wd::test::ReadFile(table));
    }
};

const auto* const kProductMessageTable =
    ::testing::AddGlobalTestEnvironment(new ProductMessageTable);

} // namespace
