// The rows of the findings table: constant views into string literals.
//
// Each Arabic text carries the same placeholders as its English text.

#include "internal/yaml/issue.h"
#include "pkg/tovraspec/findings.h"

namespace tovra::spec {
namespace {

// How a length reads: the English text says "long" itself where it counts
// no unit.
constexpr i18n::CountedText kLetters{
    .en = {.other = "{n}"},
    .ar = {.one = "حرفًا واحدًا", .two = "حرفين", .few = "{n} أحرف", .many = "{n} حرفًا", .other = "{n} حرف"}};
// A length whose English text names the unit itself. The bad-workload-name row uses it: with
// kMaxSubdomain its English message ends "at most 253 characters", while a row using kLetters
// reads "at most 40 long", the word "long" coming from the message. The Arabic forms are taken
// from kLetters, because they already carry their noun, so a change to them there changes both
// phrases. kLetters has to stay above this constant, since its value is read while compiling. The
// table keeps the address of this object in a FindingLimit, so it has to stay at namespace scope,
// not become a temporary.
constexpr i18n::CountedText kCharacters{
    .en = {.one = "{n} character", .other = "{n} characters"},
    .ar = kLetters.ar};

// A row of an issue the YAML reader words itself: its code and English
// text are the reader's.
constexpr FindingKind readerRow(Finding finding, yaml::Issue issue, std::string_view summary, std::string_view arabic) {
  // The code and the English format come from yaml::TextOf, so the wording of the reader and of
  // this table cannot drift apart; a placeholder renamed in the reader's format has to be renamed
  // in the Arabic text of the row too. The severity is fixed to kError, so a reader issue meant as
  // a warning needs a row written out in full. The limits are left empty, so RenderFinding takes
  // its short path and fills in params alone: the {min} and {max} of kExpectedWholeNumberBetween
  // come from the finding's values, not from a FindingLimit. TextOf must remain usable in constant
  // expressions, because kRows is constexpr.
  return {finding, yaml::TextOf(issue).code, Severity::kError, summary, {yaml::TextOf(issue).format, arabic}};
}

// Each group keeps its rows under its own heading.
constexpr FindingKind kRows[] = {
    // ---- The report itself ----
    {Finding::kCutFindings, "cut-findings", Severity::kError,
     "Findings past the report's limit were counted, not listed",
     {"{count} more findings were left out after the first {limit}. Fix these and check again",
      "لم تُعرض {count} من النتائج الأخرى بعد أول {limit}. أصلح هذه ثم أعد الفحص"}},

    // ---- Reading the main file: syntax, unknown and repeated keys, types ----
    {Finding::kYamlSyntax, "yaml-syntax", Severity::kError,
     "The main file is not valid YAML and could not be read at all",
     {"is not valid YAML: {problem}",
      "ليس \u2066YAML\u2069 صالحًا: \u2066{problem}\u2069"}},
    readerRow(Finding::kUnknownKey, yaml::Issue::kUnknownKey, "A key that this part of the main file does not define",
      "مفتاح غير معروف \u2066{key}\u2069"),
    readerRow(Finding::kUnknownKeySuggestion, yaml::Issue::kUnknownKeySuggestion,
              "A key that this part of the main file does not define, close to one it does",
      "مفتاح غير معروف \u2066{key}\u2069؛ هل تقصد \u2066{suggestion}\u2069؟"),
    readerRow(Finding::kRepeatedKey, yaml::Issue::kRepeatedKey,
              "A key written twice in one mapping; the first one stands",
      "المفتاح \u2066{key}\u2069 مكتوب مرتين؛ الأول في السطر {first}"),
    readerRow(Finding::kExpectedWholeNumber, yaml::Issue::kExpectedWholeNumber,
              "A value that is not a whole number where one is needed",
      "المتوقع عدد صحيح، والمكتوب \u2066{value}\u2069"),
    readerRow(Finding::kExpectedWholeNumberBetween, yaml::Issue::kExpectedWholeNumberBetween,
              "A whole number too large or too small for its field",
      "المتوقع عدد صحيح بين \u2066{min}\u2069 و\u2066{max}\u2069، والمكتوب \u2066{value}\u2069"),
    readerRow(Finding::kExpectedNumber, yaml::Issue::kExpectedNumber,
              "A value that is not a number where one is needed",
      "المتوقع رقم، والمكتوب \u2066{value}\u2069"),
    readerRow(Finding::kExpectedTrueOrFalse, yaml::Issue::kExpectedTrueOrFalse,
              "A value that is not true or false where one is needed",
      "المتوقع \u2066true\u2069 أو \u2066false\u2069، والمكتوب \u2066{value}\u2069"),
    readerRow(Finding::kExpectedTextGotNumber, yaml::Issue::kExpectedTextGotNumber, "A number where text is needed",
      "المتوقع نص، والمكتوب رقم؛ اكتبه بين علامتي اقتباس"),
    readerRow(Finding::kExpectedTextGotTrueOrFalse, yaml::Issue::kExpectedTextGotTrueOrFalse,
              "true or false where text is needed",
      "المتوقع نص، والمكتوب \u2066true\u2069 أو \u2066false\u2069؛ اكتبه بين علامتي اقتباس"),
    readerRow(Finding::kExpectedList, yaml::Issue::kExpectedList, "Something other than a list where a list is needed",
      "المتوقع قائمة"),
    readerRow(Finding::kExpectedMapping, yaml::Issue::kExpectedMapping,
              "Something other than keys and values where they are needed",
      "المتوقع جدول من المفاتيح والقيم"),
    readerRow(Finding::kExpectedSingleValueGotList, yaml::Issue::kExpectedSingleValueGotList,
              "A list where a single value is needed",
      "المتوقع قيمة واحدة، والمكتوب قائمة"),
    readerRow(Finding::kExpectedSingleValueGotMapping, yaml::Issue::kExpectedSingleValueGotMapping,
              "Keys and values where a single value is needed",
      "المتوقع قيمة واحدة، والمكتوب جدول من المفاتيح والقيم"),
    {Finding::kExpectedQuantity, "expected-quantity", Severity::kError, "A resource amount that is not a quantity",
     {"expected a quantity such as 500m or 1Gi, got {value}",
      "المتوقع مقدار مثل \u2066500m\u2069 أو \u20661Gi\u2069، والمكتوب \u2066{value}\u2069"}},

    // ---- Passwords and local addresses in values ----
    {Finding::kUrlPassword, "url-password", Severity::kError, "A value of the main file holds a password inside a URL",
     {"holds a password inside a URL; keep the whole value in a secret and write {{ .Secret.NAME }} in its place",
      "يحمل كلمة مرور داخل عنوان \u2066URL\u2069؛ احفظ القيمة كلها في سرّ واكتب \u2066{{ .Secret.NAME }}\u2069 "
      "مكانها"}},
    {Finding::kEnvUrlPassword, "env-url-password", Severity::kError,
     "A variable of tovra.env holds a password inside a URL",
     {"{name}: holds a password inside a URL; keep the whole value in a secret and write {{ .Secret.NAME }} in its "
      "place",
      "\u2066{name}\u2069: يحمل كلمة مرور داخل عنوان \u2066URL\u2069؛ احفظ القيمة كلها في سرّ واكتب "
      "\u2066{{ .Secret.NAME }}\u2069 مكانها"}},
    {Finding::kBuildArgUrlPassword, "build-arg-url-password", Severity::kError,
     "A build argument holds a password inside a URL",
     {"holds a password inside a URL, and build arguments are recorded in the image where anyone who can pull it "
      "can read them. Give the value to the service as a secret in tovra.env instead",
      "يحمل كلمة مرور داخل عنوان \u2066URL\u2069، ووسائط البناء تُسجَّل في الصورة فيقرؤها كل من يستطيع سحبها. "
      "أعطِ القيمة للخدمة سرًّا في \u2066tovra.env\u2069 بدلًا من ذلك"}},
    {Finding::kUrlLocalhost, "url-localhost", Severity::kWarning,
     "A value of the main file points at the local machine",
     {"points at localhost, which inside an environment is the service itself; use {{ .Service.NAME.Host }}",
      "يشير إلى \u2066localhost\u2069، وهو داخل البيئة الخدمةُ نفسها؛ استخدم \u2066{{ .Service.NAME.Host }}\u2069"}},
    {Finding::kEnvUrlLocalhost, "env-url-localhost", Severity::kWarning,
     "A variable of tovra.env points at the local machine",
     {"{name}: points at localhost, which inside an environment is the service itself; use "
      "{{ .Service.NAME.Host }}",
      "\u2066{name}\u2069: يشير إلى \u2066localhost\u2069، وهو داخل البيئة الخدمةُ نفسها؛ استخدم "
      "\u2066{{ .Service.NAME.Host }}\u2069"}},

    // ---- Rules of the main file ----
    {Finding::kUnsupportedVersion, "unsupported-version", Severity::kError, "The format version is not 1",
     {"must be 1, got {version}",
      "يجب أن يكون 1، والمكتوب {version}"}},
    {Finding::kUnknownMode, "unknown-mode", Severity::kError, "The mode is neither full nor shared",
     {"must be full or shared, got {mode}",
      "يجب أن يكون \u2066full\u2069 أو \u2066shared\u2069، والمكتوب {mode}"}},
    {Finding::kFolderOutsideTovra, "folder-outside-tovra", Severity::kError,
     "A folder of definitions or of a profile does not lie inside tovra/",
     {"must be a folder inside tovra/, got {path}",
      "يجب أن يكون مجلدًا داخل \u2066tovra/\u2069، والمكتوب {path}"}},
    {Finding::kDuplicateDefinition, "duplicate-definition", Severity::kError,
     "A folder is listed twice under definitions",
     {"{path} is listed twice",
      "المجلد {path} مدرج مرتين"}},
    {Finding::kUnknownDefinitionKind, "unknown-definition-kind", Severity::kError,
     "The kind of a definition is not helm, kustomize or manifests",
     {"must be helm or kustomize or manifests, got {kind}",
      "يجب أن يكون \u2066helm\u2069 أو \u2066kustomize\u2069 أو \u2066manifests\u2069، والمكتوب {kind}"}},
    {Finding::kHelmOnlySettings, "helm-only-settings", Severity::kError,
     "values or releaseName is set on a definition that is not a Helm chart",
     {"values and releaseName apply only to a Helm chart",
      "لا ينطبق المفتاحان \u2066values\u2069 و\u2066releaseName\u2069 إلا على مخطط \u2066Helm\u2069"}},
    {Finding::kValuesFileOutsideChart, "values-file-outside-chart", Severity::kError,
     "A Helm values file does not lie inside its chart",
     {"must be a file inside the chart, got {path}",
      "يجب أن يكون ملفًا داخل المخطط، والمكتوب {path}"}},
    {Finding::kBadReleaseName, "bad-release-name", Severity::kError,
     "A Helm release name is not lowercase letters, digits and dashes",
     {"must be lowercase letters and digits and dashes, got {name}",
      "يجب أن يتكون من أحرف لاتينية صغيرة وأرقام وشرطات، والمكتوب {name}"}},
    {Finding::kBadStorageSize, "bad-storage-size", Severity::kError, "The storage size is not a size above zero",
     {"must be a size such as 1Gi, got {size}",
      "يجب أن يكون حجمًا مثل \u20661Gi\u2069، والمكتوب {size}"}},
    {Finding::kBadDuration, "bad-duration", Severity::kError, "An environment default is not a duration",
     {"must be a duration such as 72h or 30m, got {value}",
      "يجب أن يكون مدةً مثل \u206672h\u2069 أو \u206630m\u2069، والمكتوب {value}"}},
    {Finding::kEntrypointNotPublic, "entrypoint-not-public", Severity::kError,
     "The entry point is not a public service",
     {"{name} must be a service marked public",
      "يجب أن تكون {name} خدمةً معلَّمة بأنها عامة"}},
    {Finding::kBuildFromWithOthers, "build-from-with-others", Severity::kError,
     "A build that reuses another service's image sets other build keys too",
     {"from reuses another service's image, so it takes nothing else",
      "يعيد \u2066from\u2069 استخدام صورة خدمة أخرى، لذا لا يقبل معه أي مفتاح آخر"}},
    {Finding::kBuildFromChain, "build-from-chain", Severity::kError,
     "A build reuses the image of a service that itself reuses another's",
     {"{from} itself reuses {next}. Name {next} directly",
      "الخدمة {from} نفسها تعيد استخدام صورة {next}. اذكر {next} مباشرةً"}},
    {Finding::kBuildFromNotBuilt, "build-from-not-built", Severity::kError,
     "A build reuses the image of a service that is not built",
     {"{from} must be a service that is built",
      "يجب أن تكون {from} خدمةً تُبنى من المستودع"}},
    {Finding::kBuildContextMissing, "build-context-missing", Severity::kError, "A build names no folder to build",
     {"must name the folder to build, relative to the repository root",
      "يجب أن يذكر المجلد المراد بناؤه، نسبةً إلى جذر المستودع"}},
    {Finding::kBuildContextOutside, "build-context-outside", Severity::kError,
     "A build context does not lie inside the repository",
     {"must be a folder inside the repository, got {path}",
      "يجب أن يكون مجلدًا داخل المستودع، والمكتوب {path}"}},
    {Finding::kDockerfileOutsideContext, "dockerfile-outside-context", Severity::kError,
     "A Dockerfile does not lie inside its build context",
     {"must be a file inside the build context, got {path}",
      "يجب أن يكون ملفًا داخل سياق البناء، والمكتوب {path}"}},
    {Finding::kBuildArgCredential, "build-arg-credential", Severity::kError,
     "A build argument is named like a credential",
     {"looks like a credential. Build arguments are recorded in the image and anyone who can pull it can read them",
      "يبدو أنه من بيانات الاعتماد. تُسجَّل وسائط البناء في الصورة، ويستطيع قراءتها كل من يستطيع سحبها"}},
    {Finding::kBuildArgSecret, "build-arg-secret", Severity::kError, "A build argument holds a secret",
     {"a secret cannot be a build argument because build arguments are recorded in the image and anyone who can "
      "pull it can read them. Give the secret to the service in tovra.env instead",
      "لا يمكن أن يكون السر وسيطَ بناء، لأن وسائط البناء تُسجَّل في الصورة ويستطيع قراءتها كل من يستطيع سحبها. "
      "أعطِ السر للخدمة في \u2066tovra.env\u2069 بدلًا من ذلك"}},
    // detail: the template engine's own English text.
    {Finding::kTemplateError, "template-error", Severity::kError, "A value is not a template that can be filled in",
     {"{detail}",
      "مشكلة في القالب: {detail}"}},
    {Finding::kPortRange, "port-range", Severity::kError, "A port is outside {min} to {max}",
     {"must be between {min} and {max}, got {port}",
      "يجب أن يكون بين {min} و{max}، والمكتوب {port}"},
     {{{"min", kPortLimits.min}, {"max", kPortLimits.max}}}},
    {Finding::kPortNotPublic, "port-not-public", Severity::kWarning, "A port is set on a service that is not public",
     {"is only used for the public URL, and this service is not public",
      "لا يُستخدم إلا للرابط العام، وهذه الخدمة ليست عامة"}},
    {Finding::kMigrateCommandMissing, "migrate-command-missing", Severity::kError, "A migration names no command",
     {"must name the command to run",
      "يجب أن يذكر الأمر المراد تشغيله"}},
    {Finding::kBadScheduling, "bad-scheduling", Severity::kError,
     "The scheduling of a service is neither keep nor left out",
     {"must be keep or left out, got {value}",
      "يجب أن يكون \u2066keep\u2069 أو أن يُترك، والمكتوب {value}"}},
    {Finding::kBadVariableName, "bad-variable-name", Severity::kError,
     "A migration variable's name is not a variable name",
     {"is not a variable name. Use letters and digits and underscores",
      "ليس اسم متغير صالحًا. استخدم أحرفًا لاتينية وأرقامًا وشرطات سفلية"}},
    {Finding::kMigrateEnvCredential, "migrate-env-credential", Severity::kError,
     "A migration variable named like a credential holds a plain value",
     {"looks like a credential. This file is in git. Set it as a secret and write {name}: '{{ .Secret.{name} }}'",
      "يبدو أنه من بيانات الاعتماد، وهذا الملف محفوظ في \u2066git\u2069. اضبطه سرًّا واكتب "
      "\u2066{name}: '{{ .Secret.{name} }}'\u2069"}},
    {Finding::kSecretNotWholeValue, "secret-not-whole-value", Severity::kError,
     "A secret reference is only part of a value",
     {"a secret must be the whole value written {{ .Secret.NAME }}",
      "يجب أن يكون السر هو القيمة كاملةً، مكتوبًا بالشكل \u2066{{ .Secret.NAME }}\u2069"}},
    {Finding::kIngressNotPublic, "ingress-not-public", Severity::kWarning,
     "Ingress annotations are set on a service that is not public",
     {"is only used for a public service and this service is not public",
      "لا يُستخدم إلا لخدمة عامة، وهذه الخدمة ليست عامة"}},
    {Finding::kBadAnnotationName, "bad-annotation-name", Severity::kError,
     "An ingress annotation's key is not a valid annotation name",
     {"is not a valid annotation name",
      "ليس اسم تعليق توضيحي (\u2066annotation\u2069) صالحًا"}},
    // reason: the ingress rules' English verdict.
    {Finding::kAnnotationRefused, "annotation-refused", Severity::kError,
     "An ingress annotation is one the platform refuses",
     {"cannot be used because {reason}",
      "لا يمكن استخدامه، والسبب: {reason}"}},
    {Finding::kDependsOnItself, "depends-on-itself", Severity::kError, "A service lists itself in dependsOn",
     {"a service cannot depend on itself",
      "لا يمكن أن تعتمد الخدمة على نفسها"}},
    {Finding::kNotAServiceName, "not-a-service-name", Severity::kError,
     "A name given as a service's is not a service name",
     {"{name} is not a service name",
      "الاسم {name} ليس اسم خدمة صالحًا"}},
    {Finding::kReplicasRange, "replicas-range", Severity::kError, "Replicas are outside {min} to {max}",
     {"must be between {min} and {max} in an environment, got {replicas}",
      "يجب أن يكون بين {min} و{max} في البيئة، والمكتوب {replicas}"},
     {{{"min", kReplicasLimits.min}, {"max", kReplicasLimits.max}}}},
    {Finding::kDependencyCycle, "dependency-cycle", Severity::kError, "Services depend on each other in a circle",
     {"dependsOn goes round in a circle: {cycle}",
      "تشكّل الاعتماديات في \u2066dependsOn\u2069 حلقة مغلقة: {cycle}"}},
    {Finding::kBadServiceName, "bad-service-name", Severity::kError,
     "A service name is not lowercase letters, digits and dashes of at most {length}",
     {"a service name must be lowercase letters and digits and dashes and at most {length} long",
      "يجب أن يتكون اسم الخدمة من أحرف لاتينية صغيرة وأرقام وشرطات، وألا يتجاوز {length}"},
     {{{"length", kMaxServiceName, &kLetters}}}},

    // ---- The variables file and its templates ----
    {Finding::kEnvLineTooLong, "env-line-too-long", Severity::kError,
     "A line of the variables file is too long to read",
     {"the line is longer than {limit} bytes, so the file was read no further",
      "السطر أطول من {limit} بايت، لذا لم تُكمَل قراءة الملف"}},
    {Finding::kBadSection, "bad-section", Severity::kError, "A section line of the variables file is not closed",
     {"a section is written [service]",
      "يُكتب القسم بالشكل \u2066[service]\u2069"}},
    {Finding::kExpectedNameValue, "expected-name-value", Severity::kError,
     "A line of the variables file is not NAME=value",
     {"expected NAME=value",
      "المتوقع سطر بالشكل \u2066NAME=value\u2069"}},
    {Finding::kMissingClosingQuote, "missing-closing-quote", Severity::kError,
     "A quoted value of the variables file is not closed",
     {"{name}: the closing quote is missing",
      "{name}: علامة الاقتباس الختامية مفقودة"}},
    {Finding::kVariableSetTwice, "variable-set-twice", Severity::kError, "A variable is set twice in one section",
     {"{name} is already set on line {line}",
      "المتغير {name} مضبوط بالفعل في السطر {line}"}},
    {Finding::kEnvCredential, "env-credential", Severity::kError,
     "A variable named like a credential holds a plain value",
     {"{name} looks like a credential. This file is in git. Set it as a secret and write {name}={{ .Secret.{name} }}",
      "يبدو أن {name} من بيانات الاعتماد، وهذا الملف محفوظ في \u2066git\u2069. اضبطه سرًّا واكتب "
      "\u2066{name}={{ .Secret.{name} }}\u2069"}},
    {Finding::kEnvDirectionMarks, "env-direction-marks", Severity::kWarning,
     "A value of the variables file holds invisible direction marks",
     {"{name}: the value holds invisible direction marks (U+2066 to U+2069, U+200E or U+200F), as text copied from "
      "a right-to-left screen may; delete them",
      "{name}: تحتوي القيمة على علامات اتجاه غير مرئية (من \u2066U+2066\u2069 إلى \u2066U+2069\u2069 أو "
      "\u2066U+200E\u2069 أو \u2066U+200F\u2069)، كما قد يحدث عند النسخ من شاشة تُعرض من اليمين إلى اليسار؛ "
      "احذفها"}},
    {Finding::kVariablesTooLarge, "variables-too-large", Severity::kError, "The variables are too large to resolve",
     {"the variables come to more than {limit} bytes in all, so no service's variables were resolved",
      "يتجاوز مجموع المتغيرات {limit} بايت، لذا لم تُحسب متغيرات أي خدمة"}},
    {Finding::kVariablesTooLargeAfter, "variables-too-large-after", Severity::kError,
     "The variables are too large to resolve for every service",
     {"the variables come to more than {limit} bytes in all, so the variables of {service} and the services after "
      "it were left out",
      "يتجاوز مجموع المتغيرات {limit} بايت، لذا تُركت متغيرات {service} والخدمات التي تليها"}},
    {Finding::kNoSecretsYet, "no-secrets-yet", Severity::kError,
     "A variable refers to a secret while the application has none",
     {"{name}: this application has no secrets yet",
      "{name}: لا أسرار لهذا التطبيق بعد"}},
    {Finding::kVariableSecretNotWhole, "variable-secret-not-whole", Severity::kError,
     "A variable's secret reference is only part of its value",
     {"{name}: a secret must be the whole value written {{ .Secret.NAME }}",
      "{name}: يجب أن يكون السر هو القيمة كاملةً، مكتوبًا بالشكل \u2066{{ .Secret.NAME }}\u2069"}},
    // detail: the template engine's own English text.
    {Finding::kVariableTemplateError, "variable-template-error", Severity::kError,
     "A variable's template cannot be filled in",
     {"{name}: {detail}",
      "{name}: مشكلة في القالب: {detail}"}},
    {Finding::kVariableUnknownService, "variable-unknown-service", Severity::kError,
     "A variable names a service that is not defined",
     {"{name}: there is no service called {service}",
      "{name}: لا توجد خدمة باسم {service}"}},
    {Finding::kVariableUnknownServiceMaybeChart, "variable-unknown-service-maybe-chart", Severity::kWarning,
     "A variable names a service that is not defined, which a Helm chart or kustomization may define",
     {"{name}: there is no service called {service}. If a Helm chart or kustomization defines it this is fine. "
      "Otherwise it is a typo",
      "{name}: لا توجد خدمة باسم {service}. إن كان مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 "
      "يعرّفها فلا بأس، وإلا فهو خطأ مطبعي"}},
    {Finding::kTemplateUnknownService, "template-unknown-service", Severity::kError,
     "A build argument names a service that is not defined",
     {"there is no service called {service}",
      "لا توجد خدمة باسم {service}"}},
    {Finding::kRenderedBuildArgSecret, "rendered-build-arg-secret", Severity::kError,
     "A build argument rendered for an environment holds a secret",
     {"a secret cannot be a build argument because build arguments are recorded in the image. Give the secret to "
      "the service in tovra.env instead",
      "لا يمكن أن يكون السر وسيطَ بناء، لأن وسائط البناء تُسجَّل في الصورة. أعطِ السر للخدمة في "
      "\u2066tovra.env\u2069 بدلًا من ذلك"}},
    {Finding::kUnusedSection, "unused-section", Severity::kWarning,
     "A section of the variables file names no service of the environment",
     {"[{name}] is not a service of this application, so its variables were not used",
      "القسم \u2066[{name}]\u2069 لا يسمّي خدمة من هذا التطبيق، لذا لم تُستخدم متغيراته"}},

    // ---- Folders, definitions and profiles ----
    // detail: the YAML reader's English text, after the document it is about.
    {Finding::kOverrideUnreadable, "override-unreadable", Severity::kError,
     "The override or the main file under it cannot be read",
     {"{detail}",
      "تعذّر دمج القيم البديلة مع الملف الرئيسي: {detail}"}},
    {Finding::kDefinitionOutsideRepository, "definition-outside-repository", Severity::kError,
     "A definition's folder leads out of the repository through a link",
     {"{path} leads out of the repository through a link, so it is not deployed",
      "يشير {path} إلى خارج المستودع عبر رابط رمزي، لذا لن يُنشر"}},
    {Finding::kNothingDeployableInFolder, "nothing-deployable-in-folder", Severity::kError,
     "A listed folder holds no Helm chart, kustomization or manifests",
     {"{path} has no Helm chart or kustomization or Kubernetes manifests",
      "لا يحتوي {path} على مخطط \u2066Helm\u2069 ولا ملف \u2066kustomization\u2069 ولا ملفات بيان "
      "\u2066Kubernetes\u2069"}},
    {Finding::kDefinitionKindMismatch, "definition-kind-mismatch", Severity::kError,
     "A definition's kind is not what its folder holds",
     {"says {kind} but {path} holds {found}",
      "يذكر {kind} لكن {path} يحتوي على {found}"}},
    {Finding::kValuesFileMissing, "values-file-missing", Severity::kError, "A Helm values file does not exist",
     {"{path} does not exist",
      "الملف {path} غير موجود"}},
    // detail: the operating system's English text.
    {Finding::kFolderUnreadable, "folder-unreadable", Severity::kError, "The tovra folder cannot be read",
     {"could not be read: {detail}",
      "تعذّرت قراءته: {detail}"}},
    {Finding::kBuildContextNotFolder, "build-context-not-folder", Severity::kError,
     "A build context is not a folder of the branch",
     {"{path} is not a folder in this branch",
      "المسار {path} ليس مجلدًا في هذا الفرع"}},
    {Finding::kDockerfileMissing, "dockerfile-missing", Severity::kError, "A Dockerfile does not exist in the branch",
     {"{path} does not exist in this branch",
      "الملف {path} غير موجود في هذا الفرع"}},
    {Finding::kNothingToDeploy, "nothing-to-deploy", Severity::kError, "The tovra folder holds nothing to deploy",
     {"holds nothing to deploy. Add a folder with a Helm chart or a kustomization or Kubernetes manifests",
      "لا يحتوي على شيء للنشر. أضف مجلدًا فيه مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 أو "
      "ملفات بيان \u2066Kubernetes\u2069"}},
    {Finding::kBadProfileName, "bad-profile-name", Severity::kError,
     "A profile name is not lowercase letters, digits and dashes of at most {length}",
     {"a profile name must be lowercase letters and digits and dashes and at most {length} long",
      "يجب أن يتكون اسم المجموعة الاختيارية من أحرف لاتينية صغيرة وأرقام وشرطات، وألا يتجاوز {length}"},
     {{{"length", kMaxProfileName, &kLetters}}}},
    {Finding::kEmptyProfile, "empty-profile", Severity::kWarning, "A profile lists no folders and no services",
     {"lists no definitions and no services so choosing it changes nothing",
      "لا تذكر أي مجلدات ولا خدمات، لذا لا يغيّر اختيارها شيئًا"}},
    {Finding::kProfileFolderNotListed, "profile-folder-not-listed", Severity::kError,
     "A profile lists a folder that definitions does not list",
     {"{path} is not listed under definitions",
      "المجلد {path} غير مدرج تحت \u2066definitions\u2069"}},
    {Finding::kProfileUnknownService, "profile-unknown-service", Severity::kError,
     "A profile lists a service that is not defined",
     {"{name} is not a service of this application",
      "الخدمة {name} ليست من خدمات هذا التطبيق"}},
    {Finding::kProfileUnknownServiceMaybeChart, "profile-unknown-service-maybe-chart", Severity::kWarning,
     "A profile lists a service that is not defined, which a Helm chart or kustomization may define",
     {"{name} is not a service of this application. If a Helm chart or kustomization defines it this is fine. "
      "Otherwise it is a typo",
      "الخدمة {name} ليست من خدمات هذا التطبيق. إن كان مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 "
      "يعرّفها فلا بأس، وإلا فهو خطأ مطبعي"}},

    // ---- Checks of a whole environment ----
    {Finding::kUnknownProfile, "unknown-profile", Severity::kError,
     "The environment chose a profile that is not defined",
     {"the environment chose the profile {name} which tovra.yaml does not define",
      "اختارت البيئة المجموعة الاختيارية {name} التي لا يعرّفها \u2066tovra.yaml\u2069"}},
    {Finding::kUnknownProfileListed, "unknown-profile-listed", Severity::kError,
     "The environment chose a profile that is not defined, with the defined ones",
     {"the environment chose the profile {name} which tovra.yaml does not define. It defines {defined}",
      "اختارت البيئة المجموعة الاختيارية {name} التي لا يعرّفها \u2066tovra.yaml\u2069، والمعرَّف فيه: {defined}"}},
    {Finding::kDependsOnDropped, "depends-on-dropped", Severity::kError,
     "A deployed service depends on a service of a profile not chosen",
     {"{service} depends on {dep} which is in the profile {profile} that this environment did not choose",
      "تعتمد {service} على {dep} الموجودة في المجموعة الاختيارية {profile} التي لم تخترها هذه البيئة"}},
    {Finding::kBuildFromDropped, "build-from-dropped", Severity::kError,
     "A deployed service reuses the image of a service of a profile not chosen",
     {"{service} uses the image of {from} which is in the profile {profile} that this environment did not choose",
      "تستخدم {service} صورة {from} الموجودة في المجموعة الاختيارية {profile} التي لم تخترها هذه البيئة"}},
    {Finding::kNamesDroppedService, "names-dropped-service", Severity::kError,
     "A value names a service of a profile not chosen, so its service is not deployed",
     {"{name} names {dep} which is in the profile {profile} that this environment did not choose. {service} is not "
      "deployed",
      "يسمّي {name} الخدمة {dep} الموجودة في المجموعة الاختيارية {profile} التي لم تخترها هذه البيئة، لذا لن "
      "تُنشر {service}"}},
    {Finding::kUnknownService, "unknown-service", Severity::kError,
     "A service depends on or reuses a service that is not defined",
     {"no service called {name} is defined",
      "لا توجد خدمة معرَّفة باسم {name}"}},
    {Finding::kUnknownServiceMaybeChart, "unknown-service-maybe-chart", Severity::kWarning,
     "A service depends on or reuses a service that is not defined, which a Helm chart or kustomization may define",
     {"no service called {name} is defined. If a Helm chart or kustomization defines it this is fine. Otherwise it "
      "is a typo",
      "لا توجد خدمة معرَّفة باسم {name}. إن كان مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 يعرّفها "
      "فلا بأس، وإلا فهو خطأ مطبعي"}},

    // ---- Outside text that must not pass unchecked ----
    {Finding::kBadWorkloadName, "bad-workload-name", Severity::kError,
     "A Deployment or StatefulSet in a manifests folder has a name Kubernetes refuses",
     {"{name} is not a valid Kubernetes name: use lowercase letters, digits, \"-\" and \".\", beginning and "
      "ending with a letter or digit, at most {length}",
      "الاسم {name} ليس صالحًا في \u2066Kubernetes\u2069: استخدم الأحرف اللاتينية الصغيرة والأرقام و\u2066-\u2069 "
      "و\u2066.\u2069، على أن يبدأ الاسم وينتهي بحرف أو رقم، وألا يتجاوز {length}"},
     {{{"length", kMaxSubdomain, &kCharacters}}}},
    {Finding::kFileTooLarge, "file-too-large", Severity::kError,
     "The main file or the variables file is larger than tovra reads",
     {"is larger than {limit} bytes, the most tovra reads, so it was not read",
      "حجمه أكبر من {limit} بايت، وهو أقصى ما يقرؤه توفرا، لذا لم يُقرأ"}},
    {Finding::kTemplatesTooCostly, "templates-too-costly", Severity::kError,
     "The templates of tovra.env together did more work than allowed",
     {"{name}: the templates of tovra.env did more than {limit} bytes of work together, so resolving stopped "
      "here",
      "\u2066{name}\u2069: تجاوزت القوالب في \u2066tovra.env\u2069 معًا حد العمل البالغ {limit} بايت، لذا "
      "توقف حساب القيم عند هذا المتغير"}},

    // ---- A run that could check nothing ----
    // detail: why, in English; only the CI forms show it.
    {Finding::kNotChecked, "not-checked", Severity::kError,
     "The tovra folder could not be checked at all: it is missing or a file of it cannot be read",
     {"{detail}",
      "{detail}"}},

};

// Tells whether the row at index i is the row of the kind whose number is i. KindOf relies on
// this, since it indexes the table without looking at the finding field. Two swapped rows would
// still compile as an array of the right length, yet give a finding the code, severity and text of
// its neighbour. The kinds count up from 0 because the enum gives no explicit values: kCutFindings
// is 0 and belongs in the first row, kYamlSyntax is 1 and belongs in the second. It has to be
// defined before the static_assert that calls it.
constexpr bool inOrder() {
  // The bound is the length of the table, not kCount, so the walk stays inside the array even
  // while a row is being added or removed. It follows that a table lacking just its last rows
  // passes here: with 3 rows for kinds 0, 1 and 2 of a longer enum, every index still matches.
  // That case is left to the assertion on the count.
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    // The cast is needed because a scoped enum does not convert to a number by itself. The first
    // row out of place settles the answer: were the rows of kYamlSyntax (1) and kUnknownKey (2)
    // swapped, i = 1 would meet the value 2 and return false. A kind with two rows is caught as
    // well, since its number can equal one index at most. A row missing from the middle shifts
    // those after it down by one, so the first of them fails.
    if (static_cast<std::size_t>(kRows[i].finding) != i) return false;
  }
  // Reached once no row differs from its index, which also means that no kind appears twice.
  // Whether the last kinds have their rows is still open at this point; the answer is complete
  // only together with the count.
  return true;
}
// kCount stands last in the enum and the values run on from 0, so its number is the number of
// kinds before it. A new kind therefore goes before kCount, and the build stops here until its row
// is added; kCount itself gets no row. A surplus row stops the build too. The enum is stored in a
// std::uint8_t, so kCount can be at most 255.
static_assert(std::size(kRows) == static_cast<std::size_t>(Finding::kCount), "every kind has one row");
// Needed beside the count, because each assertion accepts a table that the other refuses: the
// count is right when two rows are swapped, and the order is right when the last rows are missing.
// With both, a kind's number is exactly the index of its row. When a kind is inserted or moved in
// the enum, its row has to go to the same position here, whatever heading it then falls under.
// Inserting a kind shifts the numbers of those after it but leaves their code strings alone, so
// anything that must last should hold the code, not the number.
static_assert(inOrder(), "the rows are in the order of the kinds");

}  // namespace

// The way to the table for code outside this file, as kRows has internal linkage. The span takes
// its length from the array and copies nothing; it runs in the order of the enum and has no entry
// for kCount. The rows live as long as the program, which is why FindKind can walk this span and
// hand out a pointer into it. That search compares codes one by one and returns the first match,
// so two rows sharing a code would leave the later one out of its reach.
std::span<const FindingKind> FindingKinds() { return kRows; }

// Looks the row up by position, with no search and no check of the range: the two assertions above
// make the number of a kind the index of its row. kRepeatedKey, for example, is 4 and gives
// kRows[4], the fifth row. The argument must be a real kind; kCount, or a number cast to Finding
// that is not below it, would index past the end. Code that starts from text goes through
// FindKind, which answers an unknown code with nullptr. The reference stays valid for the whole
// run, so CodeOf can return a view taken from the row.
const FindingKind& KindOf(Finding finding) { return kRows[static_cast<std::size_t>(finding)]; }

}  // namespace tovra::spec
