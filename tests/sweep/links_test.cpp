// Each method that makes a file, its output named by a symbolic link (one
// link, relative, into another folder): the file the link names gets the
// whole output, keeping its permission bits, the link stays the same link,
// and neither folder gets another file. Where the link names no file yet,
// the file is made where it points.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/sweep/sweep_cases.h"

using namespace testing_support;

namespace {

class OutputThroughALink : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OutputThroughALink, TheLinkedFileGetsTheWholeOutput) {
    const MethodCase& method = methodCases()[GetParam()];
    if (std::string why = whyNotHere(method); !why.empty()) GTEST_SKIP() << why;

    std::string wholeOutput;
    {
        SweepRun run(method);
        ASSERT_EQ(method.call(run.work.path()), 1);
        wholeOutput = run.output(method);
    }
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        SweepRun run(method);
        const std::string output = run.work.file(method.output);
        const std::string real = run.work.file("real");
        const std::string relativeTarget = "real/" + method.output;
        ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
        bool hadOutput = run.outputExists(method);
        // A method that reads its output first needs it there, link or not.
        if (dangling && hadOutput && !method.outputIsInput) {
            ASSERT_EQ(unlink(output.c_str()), 0);
            hadOutput = false;
        }
        if (hadOutput) {
            ASSERT_EQ(rename(output.c_str(), run.work.file(relativeTarget).c_str()), 0);
            ASSERT_EQ(chmod(run.work.file(relativeTarget).c_str(), 0604), 0);
        }
        ASSERT_EQ(symlink(relativeTarget.c_str(), output.c_str()), 0);
        std::vector<std::string> files = run.work.list();

        ASSERT_EQ(method.call(run.work.path()), 1) << method.name;
        EXPECT_TRUE(readFile(run.work.file(relativeTarget)) == wholeOutput) << method.name;
        EXPECT_EQ(linkTarget(output), relativeTarget) << method.name;
        struct stat info;
        ASSERT_EQ(lstat(run.work.file(relativeTarget).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        if (hadOutput) {
            EXPECT_EQ(info.st_mode & 07777, 0604u) << method.name;
        }
        EXPECT_EQ(run.work.list(), files) << method.name;
        EXPECT_EQ(listFolder(real), std::vector<std::string>{method.output}) << method.name;
        EXPECT_TRUE(run.temp.list().empty());
    }
}

std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) { return methodCases()[info.param].name; }

std::vector<std::size_t> casesWithOutput() {
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < methodCases().size(); ++i)
        if (!methodCases()[i].output.empty()) indexes.push_back(i);
    return indexes;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Methods, OutputThroughALink, ::testing::ValuesIn(casesWithOutput()), caseName);
