// End-to-end runs of the program with its media in the working directory:
// complete media run normally; a missing "main.fx", "vesel.x" or "room.bmp"
// ends with exit code 4 and the media message; a broken "main.fx" with exit
// code 8, the compiler's error lines and the creation message, a broken
// mesh or texture with code 8 and the loader's line once; an effect
// without "RenderTargetTexture" with exit code 9; a first reference device
// brings up its warning once.
//
// A failed creation leaves objects holding the device by design (the
// framework calls no destroyed callback for a created callback that failed),
// so those runs do not check for leaks.
#include "program_frame.h"
#include "program_run.h"

#include "platform/dxut/media.h"
#include "support/image.h"
#include "support/trace_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

using namespace filtertest;
using testsupport::CodeText;
using testsupport::CountTraceLines;
using testsupport::TraceLinesOf;

constexpr const char* kMediaMessage =
    "Bilateral Filter: Could not find required media. Ensure that the DirectX SDK is correctly installed.\n";
constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

class ProgramRunTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { program_ = new ProgramCopy(); }
    static void TearDownTestSuite() {
        delete program_;
        program_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(program_->error(), ""); }

    // Where the program's media search would find `name` from `cwd`, if anywhere.
    static std::string FoundAnywhere(const MediaCopy& media, const std::string& name) {
        std::wstring found;
        const auto folders = dxut::MediaSearchFolders(media.dir(), program_->bin(), BF_MEDIA_INSTALL_DIR);
        if (dxut::FindMediaFile(std::filesystem::path(name).wstring(), folders, &found) == S_OK)
            return std::filesystem::path(found).string();
        return "";
    }
    static bool Contains(const std::string& text, const std::string& what) {
        return text.find(what) != std::string::npos;
    }

    static ProgramCopy* program_;
};
ProgramCopy* ProgramRunTest::program_ = nullptr;

TEST_F(ProgramRunTest, CompleteMediaInTheWorkingDirectoryRun) {
    MediaCopy media;
    const ProgramRun r = program_->Run(media.dir(), {"-quitafterframe:2", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TraceLinesOf(r.err, "resources/lifecycle.cpp").size(), 0u) << r.err;
}

TEST_F(ProgramRunTest, AMissingMediaFileEndsWithCode4AndTheMediaMessage) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"main.fx", "DXUTFindDXSDKMediaFileCch( str, MAX_PATH, TEXT(\"main.fx\") )"},
        {"vesel.x", "LoadMesh( pd3dDevice, TEXT(\"vesel.x\"), &g_pObjMesh )"},
        {"room.bmp", "DXUTFindDXSDKMediaFileCch( str, MAX_PATH, TEXT(\"room.bmp\") )"},
    };
    for (const auto& c : cases) {
        MediaCopy media;
        media.Remove(c.file);
        ASSERT_EQ(FoundAnywhere(media, c.file), "") << "the media search still finds " << c.file;
        const ProgramRun r = program_->Run(media.dir(), {"-quitafterframe:1"}, {kNoLeakCheck});
        EXPECT_EQ(r.exitCode, 4) << c.file << ":\n" << r.err;
        EXPECT_EQ(CountTraceLines(r.err, "resources/lifecycle.cpp", c.text,
                                  CodeText("DXUTERR_MEDIANOTFOUND", DXUTERR_MEDIANOTFOUND)),
                  1)
            << c.file << ":\n"
            << r.err;
        EXPECT_TRUE(Contains(r.err, kMediaMessage)) << c.file << ":\n" << r.err;
    }
}

// The meshes and textures are read and decoded on worker threads while the
// window and the device are made; what a broken file gives is reported once,
// by the call that loads it, as before.
TEST_F(ProgramRunTest, ABrokenMeshOrTextureEndsWithCode8AndSaysWhatIsWrongOnce) {
    const struct {
        const char* file;
        std::string contents;
        const char* says; // the start of the loader's line after the path
        const char* text; // the failing call's trace
    } cases[] = {
        {"vesel.x", "xof 0303txt 0032\nMesh {\n 3; oops",
         "(3): ", "LoadMesh( pd3dDevice, TEXT(\"vesel.x\"), &g_pObjMesh )"},
        {"room.x", "xof 0303txt 0032\n", ": the file holds no mesh with faces",
         "LoadMesh( pd3dDevice, TEXT(\"room.x\"), &g_pMapMesh )"},
        {"room.bmp", "BM not really a bitmap", ": ",
         "D3DXCreateTextureFromFile( pd3dDevice, str, &g_pMapMeshTexture)"},
    };
    for (const auto& c : cases) {
        MediaCopy media;
        media.Replace(c.file, c.contents);
        const ProgramRun r = program_->Run(media.dir(), {"-quitafterframe:1"}, {kNoLeakCheck});
        EXPECT_EQ(r.exitCode, 8) << c.file << ":\n" << r.err;
        const std::string says = "/" + std::string(c.file) + c.says;
        std::istringstream lines(r.err);
        int found = 0;
        for (std::string l; std::getline(lines, l);)
            found += l.find(says) != std::string::npos ? 1 : 0;
        EXPECT_EQ(found, 1) << c.file << ":\n" << r.err;
        EXPECT_EQ(CountTraceLines(r.err, "resources/lifecycle.cpp", c.text, "*"), 1) << c.file << ":\n"
                                                                                     << r.err;
        EXPECT_TRUE(Contains(r.err, "Bilateral Filter: Failed creating Direct3D device objects.\n"))
            << c.file << ":\n"
            << r.err;
    }
}

TEST_F(ProgramRunTest, ABrokenEffectEndsWithCode8AndTheCompilersErrorLines) {
    MediaCopy media;
    std::string fx = media.Read("main.fx");
    // Two mistakes in two functions: both are reported, each with its line.
    const std::string first = "    return sum / total;", second = "    return float4(colour.rgb, 1.0);";
    ASSERT_NE(fx.find(first), std::string::npos);
    ASSERT_NE(fx.find(second), std::string::npos);
    auto lineOf = [&](const std::string& what) {
        return 1 + std::count(fx.begin(), fx.begin() + static_cast<long>(fx.find(what)), '\n');
    };
    const long firstLine = lineOf(first), secondLine = lineOf(second);
    fx.replace(fx.find(first), first.size(), "    return sum / ;");
    fx.replace(fx.find(second), second.size(), "    return float4(colour.rgb 1.0);");
    media.Replace("main.fx", fx);

    const ProgramRun r = program_->Run(media.dir(), {"-quitafterframe:1"}, {kNoLeakCheck});
    EXPECT_EQ(r.exitCode, 8) << r.err;
    const std::string path = (media.dir() / "main.fx").string();
    for (const long line : {firstLine, secondLine}) {
        const std::regex error("(^|\n)" +
                               std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                               "\\(" + std::to_string(line) + ",[0-9]+\\): error: [^\n]+\n");
        EXPECT_TRUE(std::regex_search(r.err, error)) << "no error line for line " << line << ":\n" << r.err;
    }
    EXPECT_EQ(CountTraceLines(r.err, "resources/lifecycle.cpp",
                              "D3DXCreateEffectFromFile( pd3dDevice, str, NULL, NULL, dwShaderFlags, NULL, "
                              "&g_pEffect, NULL )",
                              "*"),
              1)
        << r.err;
    EXPECT_TRUE(Contains(r.err, "Bilateral Filter: Failed creating Direct3D device objects.\n")) << r.err;
}

TEST_F(ProgramRunTest, AnEffectWithoutRenderTargetTextureEndsWithCode9) {
    MediaCopy media;
    media.Replace("main.fx",
                  std::regex_replace(media.Read("main.fx"), std::regex("RenderTargetTexture"), "Scene"));
    const ProgramRun r = program_->Run(media.dir(), {"-quitafterframe:1"}, {kNoLeakCheck});
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_EQ(CountTraceLines(
                  r.err, "resources/lifecycle.cpp",
                  "g_pEffect->SetTexture(\"RenderTargetTexture\", g_pRT_FullScreen->GetTexture())", "*"),
              1)
        << r.err;
    EXPECT_TRUE(Contains(r.err, "Bilateral Filter: Failed resetting Direct3D device objects.\n")) << r.err;
}

// -fx:<path> loads another effect file; main.fx is then not needed. The
// other file's TechFinal draws solid green, which the screenshot shows.
TEST_F(ProgramRunTest, FxLoadsAnotherEffectFileInsteadOfMainFx) {
    MediaCopy media;
    const std::string green =
        std::regex_replace(media.Read("main.fx"), std::regex(R"(return float4\(colour\.rgb, 1\.0\);)"),
                           "return float4(0.0, 1.0, 0.0, 1.0);");
    ASSERT_NE(green, media.Read("main.fx"));
    std::filesystem::create_directory(media.dir() / "mine");
    media.Replace("mine/green.fx", green);
    media.Remove("main.fx");
    const std::string png = (media.dir() / "shot.png").string();
    const ProgramRun r = program_->Run(
        media.dir(), {"-fx:mine/green.fx", "-screenshot:" + png, "-quitafterframe:1", "-noerrormsgboxes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const testsupport::Image shot = testsupport::LoadPng(png);
    ASSERT_EQ(shot.width, 512) << r.err;
    for (const auto& [x, y] : {std::pair{256, 256}, std::pair{100, 300}, std::pair{500, 420}}) {
        const testsupport::Rgba p = shot.at(x, y);
        EXPECT_TRUE(p[0] < 0.02f && p[1] > 0.98f && p[2] < 0.02f)
            << "(" << x << ", " << y << ") is " << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST_F(ProgramRunTest, FxWithAPathThatCannotBeLoadedEndsWithCode8AndSaysWhy) {
    MediaCopy media;
    std::filesystem::create_directory(media.dir() / "folder.fx");
    media.Replace("broken.fx",
                  "technique TechFinal { pass P0 { PixelShader = compile ps_2_0 Nowhere(); } }\n");
    const std::string broken = (media.dir() / "broken.fx").string();
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {"missing.fx", "-fx:missing.fx: error: no such file\n"},
        {"folder.fx", "-fx:folder.fx: error: not a regular file\n"},
        {broken, broken + "(1,"},
    };
    for (const auto& c : cases) {
        const ProgramRun r =
            program_->Run(media.dir(), {"-fx:" + c.path, "-quitafterframe:1"}, {kNoLeakCheck});
        EXPECT_EQ(r.exitCode, 8) << c.path << ":\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << c.path << ":\n" << r.err;
        EXPECT_TRUE(Contains(r.err, "Bilateral Filter: Failed creating Direct3D device objects.\n"))
            << c.path << ":\n"
            << r.err;
    }
    // Without a path the option is reported and main.fx is used.
    const ProgramRun bare = program_->Run(media.dir(), {"-fx", "-quitafterframe:1", "-noerrormsgboxes"});
    EXPECT_EQ(bare.exitCode, 0) << bare.err;
    EXPECT_TRUE(Contains(bare.err, "Unrecognized flag: -fx\n")) << bare.err;
}

TEST_F(ProgramRunTest, AFirstReferenceDeviceBringsUpTheWarningOnce) {
    if (!DeviceTypeOffered(D3DDEVTYPE_REF))
        GTEST_SKIP() << "no reference device listed here";
    const std::string warning = "Switching to the Direct3D reference rasterizer, a software device\n"
                                "that implements the entire Direct3D feature set, but runs very slowly.\n"
                                "Do you wish to continue?";
    MediaCopy media;
    const ProgramRun no =
        program_->Run(media.dir(), {"-forceref", "-quitafterframe:1"}, {"BF_MSGBOX_ANSWER=no"});
    EXPECT_EQ(no.exitCode, 1) << no.err;
    const size_t asked = no.err.find(warning);
    EXPECT_NE(asked, std::string::npos) << no.err;
    EXPECT_EQ(no.err.find(warning, asked + 1), std::string::npos) << "shown twice:\n" << no.err;

    const ProgramRun yes =
        program_->Run(media.dir(), {"-forceref", "-quitafterframe:1"}, {"BF_MSGBOX_ANSWER=yes"});
    EXPECT_EQ(yes.exitCode, 11) << yes.err; // ran on the reference device
    const size_t first = yes.err.find(warning);
    EXPECT_NE(first, std::string::npos) << yes.err;
    EXPECT_EQ(yes.err.find(warning, first + 1), std::string::npos) << "shown twice:\n" << yes.err;
}

} // namespace
