#include <gtest/gtest.h>

#include "forms_test_support.h"

#include <QCoreApplication>
#include <QPixmap>
#include <filesystem>


namespace wd::test {

void SaveScreenshot(QWidget* window, const std::string& name) {
    // Test programs live in build/tests.
    const std::filesystem::path dir =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path() /
        "screenshots";
    std::filesystem::create_directories(dir);
    const QPixmap picture = window->grab();
    EXPECT_TRUE(picture.save(QString::fromStdString((dir / (name + ".png")).string()))) << name;
}

} // namespace wd::test
