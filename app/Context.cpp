/*
 * Maps an outcome's status to the box it shows in, following the TShowAs choices, and returns
 * whether the outcome was a refusal.
 */
#include "app/Context.h"

namespace quelda::app {

bool TAppContext::Show(const tools::Outcome& outcome, const TShowAs& as) const {
  const QString text = QString::fromStdString(outcome.text);
  switch (outcome.status) {
    case tools::Status::kCancelled: return false;
    case tools::Status::kOk:
      if (as.success && !text.isEmpty()) fPrompts.Information(text);
      return false;
    case tools::Status::kFailed:
      if (!as.failureAsRefusal) {
        fPrompts.ApplicationError(text);
        return false;
      }
      break;
    default: break;
  }
  if (!text.isEmpty())
    fPrompts.Box(as.refusal, as.caption.isEmpty() ? CaptionOf(as.refusal) : as.caption, text, TButtons::kOk);
  // Any status other than the three above is a refusal and returns true; a failure shown in the
  // refusal's box still returns false.
  return outcome.status != tools::Status::kFailed;
}

}  // namespace quelda::app
