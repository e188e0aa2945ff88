/*
 * Tests that TSecretClipboard puts a secret on the system clipboard with a password-manager hint,
 * then clears it later through an injected scheduler. Timers takes the place of the clock: it
 * stores each delay and callback, and the test fires them by hand. A timer or the destructor
 * clears the clipboard only while it still holds the secret last copied.
 */
#include "app/SecretClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>
#include <vector>

namespace quelda::test {
namespace {

using app::TSecretClipboard;

// The clock behind the seam: the test decides when each timer fires.
struct Timers {
  // Callbacks never run by themselves; the index in pending follows the order of the Copy calls.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
  TSecretClipboard::Scheduler Scheduler() {
    // The lambda captures this, so Timers must outlive the TSecretClipboard holding it; each test
    // declares timers first for that reason.
    return [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      pending.emplace_back(delay, std::move(fn));
    };
  }
};

QString ClipboardText() { return QGuiApplication::clipboard()->text(); }

TEST(SecretClipboard, CopyCarriesTheHintAndIsClearedThirtySecondsLater) {
  Timers timers;
  TSecretClipboard secret(nullptr, timers.Scheduler());
  secret.Copy("pw-one");
  EXPECT_EQ(ClipboardText(), "pw-one");
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
  ASSERT_EQ(timers.pending.size(), 1u);
  // 30000 ms is the thirty seconds in the test's name.
  EXPECT_EQ(timers.pending[0].first, std::chrono::milliseconds(30000));
  timers.pending[0].second();
  EXPECT_EQ(ClipboardText(), "");
}

TEST(SecretClipboard, AClipboardChangedMeanwhileIsLeftAlone) {
  Timers timers;
  TSecretClipboard secret(nullptr, timers.Scheduler());
  secret.Copy("pw-two");
  QGuiApplication::clipboard()->setText("the user's own text");
  // The timer fires after the user replaced the text; the clipboard holds other content, so it is
  // kept.
  timers.pending[0].second();
  EXPECT_EQ(ClipboardText(), "the user's own text");

  // A second copy takes the clearing over from the first.
  secret.Copy("pw-three");
  // These copies schedule pending[1] and pending[2]. Firing pending[1], pw-three's timer, leaves
  // pw-four in place; only pending[2] clears it.
  secret.Copy("pw-four");
  timers.pending[1].second();
  EXPECT_EQ(ClipboardText(), "pw-four");
  timers.pending[2].second();
  EXPECT_EQ(ClipboardText(), "");
}

// The owner goes before the application object at exit.
TEST(SecretClipboard, GoingClearsTheClipboardOnlyIfItStillHoldsTheSecret) {
  Timers timers;
  auto secret = std::make_unique<TSecretClipboard>(nullptr, timers.Scheduler());
  secret->Copy("pw-five");
  // Destroying the owner clears the clipboard at once, with no timer fired.
  secret.reset();
  EXPECT_EQ(ClipboardText(), "");

  secret = std::make_unique<TSecretClipboard>(nullptr, timers.Scheduler());
  secret->Copy("pw-six");
  QGuiApplication::clipboard()->setText("copied elsewhere");
  secret.reset();
  EXPECT_EQ(ClipboardText(), "copied elsewhere");
}

}  // namespace
}  // namespace quelda::test
