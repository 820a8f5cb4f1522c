// The rows of the findings table: constant views into string literals.
//
// Each Arabic text carries the same placeholders as its English text.

#include "pkg/i18n/findings.h"

namespace tovra::i18n {
namespace {

// Each group keeps its rows under its own heading.
constexpr FindingFormat kRows[] = {
    // ---- The report itself ----
    {"cut-findings", "Findings past the report's limit were counted, not listed",
     {"{count} more findings were left out after the first {limit}. Fix these and check again",
      "حُذفت {count} من النتائج الأخرى بعد أول {limit}. أصلح هذه ثم أعد الفحص"}},

    // ---- Reading the main file: syntax, unknown and repeated keys, types ----

    // ---- Passwords and local addresses in values ----
    {"url-password", "A value of the main file holds a password inside a URL",
     {"holds a password inside a URL; keep the whole value in a secret and write {{ .Secret.NAME }} in its place",
      "تحمل كلمة مرور داخل عنوان \u2066URL\u2069؛ احفظ القيمة كلها في سرّ واكتب \u2066{{ .Secret.NAME }}\u2069 "
      "مكانها"}},
    {"env-url-password", "A variable of tovra.env holds a password inside a URL",
     {"{name}: holds a password inside a URL; keep the whole value in a secret and write {{ .Secret.NAME }} in its "
      "place",
      "\u2066{name}\u2069: تحمل كلمة مرور داخل عنوان \u2066URL\u2069؛ احفظ القيمة كلها في سرّ واكتب "
      "\u2066{{ .Secret.NAME }}\u2069 مكانها"}},
    {"build-arg-url-password", "A build argument holds a password inside a URL",
     {"holds a password inside a URL, and build arguments are recorded in the image where anyone who can pull it "
      "can read them. Give the value to the service as a secret in tovra.env instead",
      "تحمل كلمة مرور داخل عنوان \u2066URL\u2069، ومعاملات البناء تُسجَّل في الصورة فيقرؤها كل من يستطيع سحبها. "
      "أعطِ القيمة للخدمة سرًّا في \u2066tovra.env\u2069 بدلًا من ذلك"}},
    {"url-localhost", "A value of the main file points at the local machine",
     {"points at localhost, which inside an environment is the service itself; use {{ .Service.NAME.Host }}",
      "تشير إلى \u2066localhost\u2069، وهو داخل البيئة الخدمةُ نفسها؛ استخدم \u2066{{ .Service.NAME.Host }}\u2069"}},
    {"env-url-localhost", "A variable of tovra.env points at the local machine",
     {"{name}: points at localhost, which inside an environment is the service itself; use "
      "{{ .Service.NAME.Host }}",
      "\u2066{name}\u2069: تشير إلى \u2066localhost\u2069، وهو داخل البيئة الخدمةُ نفسها؛ استخدم "
      "\u2066{{ .Service.NAME.Host }}\u2069"}},

    // ---- Rules of the main file ----

    // ---- The variables file and its templates ----

    // ---- Folders, definitions and profiles ----

    // ---- Checks of a whole environment ----
};

}  // namespace

std::span<const FindingFormat> FindingFormats() { return kRows; }

}  // namespace tovra::i18n
