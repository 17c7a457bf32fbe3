#include <gtest/gtest.h>

#include "forms_test_support.h"

#include <QPixmap>
#include <filesystem>

#include "test_env.h"

namespace wd::test {

void SaveScreenshot(QWidget* window, const std::string& name) {
    const std::filesystem::path dir = StageDir().parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    const QPixmap picture = window->grab();
    EXPECT_TRUE(picture.save(QString::fromStdString((dir / (name + ".png")).string()))) << name;
}

} // namespace wd::test
