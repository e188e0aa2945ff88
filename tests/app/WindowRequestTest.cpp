// Files handed to the running window by `quelda-cli window`, a real second
// process that reaches the window through its single-instance endpoint.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/HashPage.h"
#include "app/InstanceGuard.h"
#include "app/ShredPage.h"
#include "tests/app/AppFixture.h"

namespace quelda::test {
namespace {

namespace fs = std::filesystem;

class WindowRequestTest : public WindowTest {
 protected:
  void SetUp() override {
    // The runtime folder is created private, and the guard must win as the first instance before
    // the window is shown. OnWindowRequest is set after Show, so requests go to the shown form's
    // ReceiveFiles.
    ASSERT_EQ(::mkdir(Path("rt").c_str(), 0700), 0);
    guard = std::make_unique<app::TInstanceGuard>(QPath("rt/quelda"));
    ASSERT_EQ(guard->Run({QStringLiteral("quelda")}), app::TInstanceGuard::Decision::kFirst);
    Show();
    guard->OnWindowRequest = [this](const QString& page, const std::vector<std::string>& files) {
      return Form().ReceiveFiles(page, files);
    };
  }

  // Runs quelda-cli window ARGS... (their exact bytes) in the test folder
  // while this window goes on serving events; its exit code, -1 when it did
  // not end.
  int Window(const std::vector<std::string>& args) {
    // QUELDA_BIN_DIR is a string macro joined to the literal by the preprocessor.
    const std::string cli = QUELDA_BIN_DIR "/quelda-cli";
    std::string runtime = "XDG_RUNTIME_DIR=" + Path("rt");
    const std::string err = Path("cli.err");
    std::vector<std::string> words{cli, "window"};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into words, so words must stay alive until execv, and the list ends with the
    // nullptr that execv requires.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child sends stderr to cli.err, runs in the test folder so relative names resolve there,
    // and points XDG_RUNTIME_DIR at rt so the CLI reaches this guard. Exit 120 marks a failed
    // setup and 127 an execv that returned.
    if (pid == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(dir.Path().c_str()) != 0 || ::putenv(runtime.data()) != 0)
        ::_exit(120);
      ::execv(cli.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polling with WNOHANG and qWait keeps this thread handling events, so the window can answer
    // the request while the CLI waits. After 60 seconds the child is killed and reaped.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      QTest::qWait(10);
    }
    errors = QString::fromStdString(ReadFile(err));
    // A child ended by a signal also reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // objectName of the page on top of the stack.
  QString Shown() { return Form().Pages()->currentWidget()->objectName(); }

  std::unique_ptr<app::TInstanceGuard> guard;
  QString errors;
};

TEST_F(WindowRequestTest, EachPageGetsItsFilesAndNothingIsShreddedOrAsked) {
  WriteFile(Path("doc.txt"), "abc");
  Find<QLineEdit>("COutFileBox")->setText(QStringLiteral("keep.enc"));
  // Encrypt fills the input box with the full path, and the output box keeps what was typed.
  ASSERT_EQ(Window({"encrypt", "doc.txt"}), 0) << errors.toStdString();
  EXPECT_EQ(Shown(), "TabEncrypt");
  EXPECT_EQ(Find<QLineEdit>("CInFileBox")->text(), QPath("doc.txt"));
  EXPECT_EQ(Find<QLineEdit>("COutFileBox")->text(), "keep.enc");

  // Shred appends after the earlier entry, keeps *.tmp as a literal name and deletes nothing.
  Form().ShredPage()->AddEntries({QStringLiteral("/earlier")});
  ASSERT_EQ(Window({"shred", "doc.txt", "*.tmp"}), 0);
  EXPECT_EQ(Shown(), "TabShred");
  EXPECT_EQ(Form().ShredPage()->Entries(), (QStringList{"/earlier", QPath("doc.txt"), QPath("*.tmp")}));
  EXPECT_TRUE(fs::exists(Path("doc.txt")));

  // join and split select the two radio items, and a name already absolute is taken as it is.
  ASSERT_EQ(Window({"join", "doc.txt.qlf"}), 0);
  EXPECT_EQ(Shown(), "TabSplit");
  EXPECT_TRUE(Find<QRadioButton>("FSRadioGroup1Item1")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("FSEdit")->text(), QPath("doc.txt.qlf"));
  ASSERT_EQ(Window({"split", Path("doc.txt")}), 0);
  EXPECT_TRUE(Find<QRadioButton>("FSRadioGroup1Item0")->isChecked());
  EXPECT_EQ(Find<QLineEdit>("FSEdit")->text(), QPath("doc.txt"));

  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_FALSE(Form().Runner().IsBusy());

  // A page that takes one file takes no second.
  EXPECT_EQ(Window({"hash", "doc.txt", "doc.txt"}), 2);
}

TEST_F(WindowRequestTest, TheHashPageDigestsTheFileOfExactlyTheBytesGiven) {
  // Not UTF-8: shown with a replacement mark, the name of another file.
  const std::string latin1 = "caf\xe9.txt";
  WriteFile(Path(latin1), "abc");
  // This file's name is the lossy UTF-8 reading of the Latin-1 name, and its different content
  // would show if it were opened.
  WriteFile(Path("caf\xef\xbf\xbd.txt"), "not this one");
  Find<QComboBox>("HAlgorithmCBx")->setCurrentText(QStringLiteral("SHA1"));
  ASSERT_EQ(Window({"hash", latin1}), 0) << errors.toStdString();
  EXPECT_EQ(Shown(), "TabHash");
  // The digest comes from a background job, so it is awaited after the CLI returns.
  WaitForJob();
  EXPECT_EQ(Find<QLineEdit>("HInFileBox")->text(), QString::fromUtf8(Path(latin1)));
  // This is the SHA-1 of abc, not of not this one, so the Latin-1 bytes were the ones opened.
  EXPECT_EQ(Find<QLineEdit>("HOutputBox")->text(), "$A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_TRUE(prompts.boxes.empty());

  // The shred list keeps the name's own bytes, never those of the other file.
  ASSERT_EQ(Window({"shred", latin1}), 0) << errors.toStdString();
  EXPECT_EQ(Shown(), "TabShred");
  EXPECT_EQ(Form().ShredPage()->Names(), std::vector<std::string>{Path(latin1)});
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(WindowRequestTest, WhileAJobRunsTheFileIsPlacedAndNothingStarts) {
  WriteFile(Path("a.txt"), "abc");
  WriteFile(Path("b.txt"), "abc");
  Find<QComboBox>("HAlgorithmCBx")->setCurrentText(QStringLiteral("SHA1"));
  // The held hash of a.txt keeps the runner busy through both requests.
  Form().Runner().HoldNextJob();
  Form().HashPage()->PlaceFile(Path("a.txt"));
  ASSERT_TRUE(Form().Runner().IsBusy());

  // While the runner is busy, requests only place names in their boxes.
  ASSERT_EQ(Window({"hash", "b.txt"}), 0);
  EXPECT_EQ(Find<QLineEdit>("HInFileBox")->text(), QPath("b.txt"));
  ASSERT_EQ(Window({"split", "b.txt"}), 0);
  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  // The digest of a.txt is not shown beside b.txt, and no second job ran.
  EXPECT_EQ(Find<QLineEdit>("HOutputBox")->text(), "");
  EXPECT_FALSE(Form().Runner().IsBusy());
  EXPECT_EQ(Find<QLineEdit>("FSEdit")->text(), QPath("b.txt"));
  EXPECT_TRUE(prompts.boxes.empty());
}

}  // namespace
}  // namespace quelda::test
