#pragma once
// A device of the test's own with the photo browser installed as the build
// stages it: "\Program Files\Marovel" with the skin packages and the
// picture-format plug-in, the program path pointing there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/modules.h"
#include "platform/testing/DeviceFixture.h"

class BrowserDevice : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(Skins());
        for (const char* package : {"Default.zpk", "Default.VGA.zpk", "Black.zpk", "Black.VGA.zpk"})
            fs::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/" + package, Skins() + "/" + package,
                          fs::copy_options::overwrite_existing);
        fs::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/ZImgFmts.so", ProgramFolder() + "/ZImgFmts.so",
                      fs::copy_options::overwrite_existing);
        platform::SetProgramPath(u"\\Program Files\\Marovel\\marovel.exe");
    }
    void TearDown() override {
        platform::SetProgramPath(nullptr);
        DeviceTest::TearDown();
    }

    std::string ProgramFolder() const { return L("Program Files/Marovel"); }
    std::string Skins() const { return ProgramFolder() + "/Skins"; }
    // The built program, copied beside its skins so that it runs from there.
    void InstallProgram() const {
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/stage/Program Files/Marovel/marovel",
                                   ProgramFolder() + "/marovel", std::filesystem::copy_options::overwrite_existing);
    }
};
