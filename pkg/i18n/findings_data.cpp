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
    {"unsupported-version", "The format version is not 1",
     {"must be 1, got {version}",
      "يجب أن يكون 1، والمكتوب {version}"}},
    {"unknown-mode", "The mode is neither full nor shared",
     {"must be full or shared, got {mode}",
      "يجب أن يكون \u2066full\u2069 أو \u2066shared\u2069، والمكتوب {mode}"}},
    {"folder-outside-tovra", "A folder of definitions or of a profile does not lie inside tovra/",
     {"must be a folder inside tovra/, got {path}",
      "يجب أن يكون مجلدًا داخل \u2066tovra/\u2069، والمكتوب {path}"}},
    {"duplicate-definition", "A folder is listed twice under definitions",
     {"{path} is listed twice",
      "المجلد {path} مدرج مرتين"}},
    {"unknown-definition-kind", "The kind of a definition is not helm, kustomize or manifests",
     {"must be helm or kustomize or manifests, got {kind}",
      "يجب أن يكون \u2066helm\u2069 أو \u2066kustomize\u2069 أو \u2066manifests\u2069، والمكتوب {kind}"}},
    {"helm-only-settings", "values or releaseName is set on a definition that is not a Helm chart",
     {"values and releaseName apply only to a Helm chart",
      "لا ينطبق المفتاحان \u2066values\u2069 و\u2066releaseName\u2069 إلا على مخطط \u2066Helm\u2069"}},
    {"values-file-outside-chart", "A Helm values file does not lie inside its chart",
     {"must be a file inside the chart, got {path}",
      "يجب أن يكون ملفًا داخل المخطط، والمكتوب {path}"}},
    {"bad-release-name", "A Helm release name is not lowercase letters, digits and dashes",
     {"must be lowercase letters and digits and dashes, got {name}",
      "يجب أن يتكون من أحرف لاتينية صغيرة وأرقام وشرطات، والمكتوب {name}"}},
    {"bad-storage-size", "The storage size is not a size above zero",
     {"must be a size such as 1Gi, got {size}",
      "يجب أن يكون حجمًا مثل \u20661Gi\u2069، والمكتوب {size}"}},
    {"bad-duration", "An environment default is not a duration",
     {"must be a duration such as 72h or 30m, got {value}",
      "يجب أن يكون مدةً مثل \u206672h\u2069 أو \u206630m\u2069، والمكتوب {value}"}},
    {"entrypoint-not-public", "The entry point is not a public service",
     {"{name} must be a service marked public",
      "يجب أن تكون {name} خدمةً معلَّمة بأنها عامة"}},
    {"build-from-with-others", "A build that reuses another service's image sets other build keys too",
     {"from reuses another service's image, so it takes nothing else",
      "يعيد \u2066from\u2069 استخدام صورة خدمة أخرى، لذا لا يقبل معه أي مفتاح آخر"}},
    {"build-from-chain", "A build reuses the image of a service that itself reuses another's",
     {"{from} itself reuses {next}. Name {next} directly",
      "الخدمة {from} نفسها تعيد استخدام صورة {next}. اذكر {next} مباشرةً"}},
    {"build-from-not-built", "A build reuses the image of a service that is not built",
     {"{from} must be a service that is built",
      "يجب أن تكون {from} خدمةً تُبنى من المستودع"}},
    {"build-context-missing", "A build names no folder to build",
     {"must name the folder to build, relative to the repository root",
      "يجب أن يذكر المجلد المراد بناؤه، نسبةً إلى جذر المستودع"}},
    {"build-context-outside", "A build context does not lie inside the repository",
     {"must be a folder inside the repository, got {path}",
      "يجب أن يكون مجلدًا داخل المستودع، والمكتوب {path}"}},
    {"dockerfile-outside-context", "A Dockerfile does not lie inside its build context",
     {"must be a file inside the build context, got {path}",
      "يجب أن يكون ملفًا داخل سياق البناء، والمكتوب {path}"}},
    {"build-arg-credential", "A build argument is named like a credential",
     {"looks like a credential. Build arguments are recorded in the image and anyone who can pull it can read them",
      "يبدو أنه من بيانات الاعتماد. تُسجَّل وسائط البناء في الصورة، ويستطيع قراءتها كل من يستطيع سحبها"}},
    {"build-arg-secret", "A build argument holds a secret",
     {"a secret cannot be a build argument because build arguments are recorded in the image and anyone who can "
      "pull it can read them. Give the secret to the service in tovra.env instead",
      "لا يمكن أن يكون السر وسيطَ بناء، لأن وسائط البناء تُسجَّل في الصورة ويستطيع قراءتها كل من يستطيع سحبها. "
      "أعطِ السر للخدمة في \u2066tovra.env\u2069 بدلًا من ذلك"}},
    // detail: the template engine's own English text.
    {"template-error", "A value is not a template that can be filled in",
     {"{detail}",
      "مشكلة في القالب: {detail}"}},
    {"port-range", "A port is outside 1 to 65535",
     {"must be between 1 and 65535, got {port}",
      "يجب أن يكون بين 1 و65535، والمكتوب {port}"}},
    {"port-not-public", "A port is set on a service that is not public",
     {"is only used for the public URL, and this service is not public",
      "لا يُستخدم إلا للرابط العام، وهذه الخدمة ليست عامة"}},
    {"migrate-command-missing", "A migration names no command",
     {"must name the command to run",
      "يجب أن يذكر الأمر المراد تشغيله"}},
    {"bad-scheduling", "The scheduling of a service is neither keep nor left out",
     {"must be keep or left out, got {value}",
      "يجب أن يكون \u2066keep\u2069 أو أن يُترك، والمكتوب {value}"}},
    {"bad-variable-name", "A migration variable's name is not a variable name",
     {"is not a variable name. Use letters and digits and underscores",
      "ليس اسم متغير صالحًا. استخدم أحرفًا لاتينية وأرقامًا وشرطات سفلية"}},
    {"migrate-env-credential", "A migration variable named like a credential holds a plain value",
     {"looks like a credential. This file is in git. Set it as a secret and write {name}: '{{ .Secret.{name} }}'",
      "يبدو أنه من بيانات الاعتماد، وهذا الملف محفوظ في \u2066git\u2069. اضبطه سرًّا واكتب "
      "\u2066{name}: '{{ .Secret.{name} }}'\u2069"}},
    {"secret-not-whole-value", "A secret reference is only part of a value",
     {"a secret must be the whole value written {{ .Secret.NAME }}",
      "يجب أن يكون السر هو القيمة كاملةً، مكتوبًا بالشكل \u2066{{ .Secret.NAME }}\u2069"}},
    {"ingress-not-public", "Ingress annotations are set on a service that is not public",
     {"is only used for a public service and this service is not public",
      "لا يُستخدم إلا لخدمة عامة، وهذه الخدمة ليست عامة"}},
    {"bad-annotation-name", "An ingress annotation's key is not a valid annotation name",
     {"is not a valid annotation name",
      "ليس اسم تعليق توضيحي (\u2066annotation\u2069) صالحًا"}},
    // reason: the ingress rules' English verdict.
    {"annotation-refused", "An ingress annotation is one the platform refuses",
     {"cannot be used because {reason}",
      "لا يمكن استخدامه، والسبب: {reason}"}},
    {"depends-on-itself", "A service lists itself in dependsOn",
     {"a service cannot depend on itself",
      "لا يمكن أن تعتمد الخدمة على نفسها"}},
    {"not-a-service-name", "A name given as a service's is not a service name",
     {"{name} is not a service name",
      "الاسم {name} ليس اسم خدمة صالحًا"}},
    {"replicas-range", "Replicas are outside 0 to 10",
     {"must be between 0 and 10 in an environment, got {replicas}",
      "يجب أن يكون بين 0 و10 في البيئة، والمكتوب {replicas}"}},
    {"dependency-cycle", "Services depend on each other in a circle",
     {"dependsOn goes round in a circle: {cycle}",
      "تشكّل الاعتماديات في \u2066dependsOn\u2069 حلقة مغلقة: {cycle}"}},
    {"bad-service-name", "A service name is not lowercase letters, digits and dashes of at most 40",
     {"a service name must be lowercase letters and digits and dashes and at most 40 long",
      "يجب أن يتكون اسم الخدمة من أحرف لاتينية صغيرة وأرقام وشرطات، وألا يتجاوز 40 حرفًا"}},

    // ---- The variables file and its templates ----
    {"env-line-too-long", "A line of the variables file is too long to read",
     {"the line is longer than {limit} bytes, so the file was read no further",
      "السطر أطول من {limit} بايت، لذا لم تُكمَل قراءة الملف"}},
    {"bad-section", "A section line of the variables file is not closed",
     {"a section is written [service]",
      "يُكتب القسم بالشكل \u2066[service]\u2069"}},
    {"expected-name-value", "A line of the variables file is not NAME=value",
     {"expected NAME=value",
      "المتوقع سطر بالشكل \u2066NAME=value\u2069"}},
    {"missing-closing-quote", "A quoted value of the variables file is not closed",
     {"{name}: the closing quote is missing",
      "{name}: علامة الاقتباس الختامية مفقودة"}},
    {"variable-set-twice", "A variable is set twice in one section",
     {"{name} is already set on line {line}",
      "المتغير {name} مضبوط بالفعل في السطر {line}"}},
    {"env-credential", "A variable named like a credential holds a plain value",
     {"{name} looks like a credential. This file is in git. Set it as a secret and write {name}={{ .Secret.{name} }}",
      "يبدو أن {name} من بيانات الاعتماد، وهذا الملف محفوظ في \u2066git\u2069. اضبطه سرًّا واكتب "
      "\u2066{name}={{ .Secret.{name} }}\u2069"}},
    {"variables-too-large", "The variables are too large to resolve",
     {"the variables come to more than {limit} bytes in all, so no service's variables were resolved",
      "يتجاوز مجموع المتغيرات {limit} بايت، لذا لم تُحسب متغيرات أي خدمة"}},
    {"variables-too-large-after", "The variables are too large to resolve for every service",
     {"the variables come to more than {limit} bytes in all, so the variables of {service} and the services after "
      "it were left out",
      "يتجاوز مجموع المتغيرات {limit} بايت، لذا تُركت متغيرات {service} والخدمات التي تليها"}},
    {"no-secrets-yet", "A variable refers to a secret while the application has none",
     {"{name}: this application has no secrets yet",
      "{name}: لا أسرار لهذا التطبيق بعد"}},
    {"variable-secret-not-whole", "A variable's secret reference is only part of its value",
     {"{name}: a secret must be the whole value written {{ .Secret.NAME }}",
      "{name}: يجب أن يكون السر هو القيمة كاملةً، مكتوبًا بالشكل \u2066{{ .Secret.NAME }}\u2069"}},
    // detail: the template engine's own English text.
    {"variable-template-error", "A variable's template cannot be filled in",
     {"{name}: {detail}",
      "{name}: مشكلة في القالب: {detail}"}},
    {"variable-unknown-service", "A variable names a service that is not defined",
     {"{name}: there is no service called {service}",
      "{name}: لا توجد خدمة باسم {service}"}},
    {"variable-unknown-service-maybe-chart",
     "A variable names a service that is not defined, which a Helm chart or kustomization may define",
     {"{name}: there is no service called {service}. If a Helm chart or kustomization defines it this is fine. "
      "Otherwise it is a typo",
      "{name}: لا توجد خدمة باسم {service}. إن كان مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 "
      "يعرّفها فلا بأس، وإلا فهو خطأ في الكتابة"}},
    {"template-unknown-service", "A build argument names a service that is not defined",
     {"there is no service called {service}",
      "لا توجد خدمة باسم {service}"}},
    {"rendered-build-arg-secret", "A build argument rendered for an environment holds a secret",
     {"a secret cannot be a build argument because build arguments are recorded in the image. Give the secret to "
      "the service in tovra.env instead",
      "لا يمكن أن يكون السر وسيطَ بناء، لأن وسائط البناء تُسجَّل في الصورة. أعطِ السر للخدمة في "
      "\u2066tovra.env\u2069 بدلًا من ذلك"}},
    {"unused-section", "A section of the variables file names no service of the environment",
     {"[{name}] is not a service of this application, so its variables were not used",
      "القسم \u2066[{name}]\u2069 لا يسمّي خدمة من هذا التطبيق، لذا لم تُستخدم متغيراته"}},

    // ---- Folders, definitions and profiles ----
    // detail: the YAML reader's English text, after the document it is about.
    {"override-unreadable", "The override or the main file under it cannot be read",
     {"{detail}",
      "تعذّر دمج القيم البديلة مع الملف الرئيسي: {detail}"}},
    {"definition-outside-repository", "A definition's folder leads out of the repository through a link",
     {"{path} leads out of the repository through a link, so it is not deployed",
      "يقود {path} إلى خارج المستودع عبر رابط، لذا لن يُنشر"}},
    {"nothing-deployable-in-folder", "A listed folder holds no Helm chart, kustomization or manifests",
     {"{path} has no Helm chart or kustomization or Kubernetes manifests",
      "لا يحتوي {path} على مخطط \u2066Helm\u2069 ولا ملف \u2066kustomization\u2069 ولا ملفات بيان "
      "\u2066Kubernetes\u2069"}},
    {"definition-kind-mismatch", "A definition's kind is not what its folder holds",
     {"says {kind} but {path} holds {found}",
      "يذكر {kind} لكن {path} يحتوي على {found}"}},
    {"values-file-missing", "A Helm values file does not exist",
     {"{path} does not exist",
      "الملف {path} غير موجود"}},
    // detail: the operating system's English text.
    {"folder-unreadable", "The tovra folder cannot be read",
     {"could not be read: {detail}",
      "تعذّرت قراءته: {detail}"}},
    {"build-context-not-folder", "A build context is not a folder of the branch",
     {"{path} is not a folder in this branch",
      "المسار {path} ليس مجلدًا في هذا الفرع"}},
    {"dockerfile-missing", "A Dockerfile does not exist in the branch",
     {"{path} does not exist in this branch",
      "الملف {path} غير موجود في هذا الفرع"}},
    {"nothing-to-deploy", "The tovra folder holds nothing to deploy",
     {"holds nothing to deploy. Add a folder with a Helm chart or a kustomization or Kubernetes manifests",
      "لا يحتوي على شيء للنشر. أضف مجلدًا فيه مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 أو "
      "ملفات بيان \u2066Kubernetes\u2069"}},
    {"bad-profile-name", "A profile name is not lowercase letters, digits and dashes of at most 63",
     {"a profile name must be lowercase letters and digits and dashes and at most 63 long",
      "يجب أن يتكون اسم المجموعة الاختيارية من أحرف لاتينية صغيرة وأرقام وشرطات، وألا يتجاوز 63 حرفًا"}},
    {"empty-profile", "A profile lists no folders and no services",
     {"lists no definitions and no services so choosing it changes nothing",
      "لا تذكر أي مجلدات ولا خدمات، لذا لا يغيّر اختيارها شيئًا"}},
    {"profile-folder-not-listed", "A profile lists a folder that definitions does not list",
     {"{path} is not listed under definitions",
      "المجلد {path} غير مدرج تحت \u2066definitions\u2069"}},
    {"profile-unknown-service", "A profile lists a service that is not defined",
     {"{name} is not a service of this application",
      "الخدمة {name} ليست من خدمات هذا التطبيق"}},
    {"profile-unknown-service-maybe-chart",
     "A profile lists a service that is not defined, which a Helm chart or kustomization may define",
     {"{name} is not a service of this application. If a Helm chart or kustomization defines it this is fine. "
      "Otherwise it is a typo",
      "الخدمة {name} ليست من خدمات هذا التطبيق. إن كان مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 "
      "يعرّفها فلا بأس، وإلا فهو خطأ في الكتابة"}},

    // ---- Checks of a whole environment ----
    {"unknown-profile", "The environment chose a profile that is not defined",
     {"the environment chose the profile {name} which tovra.yaml does not define",
      "اختارت البيئة المجموعة الاختيارية {name} التي لا يعرّفها \u2066tovra.yaml\u2069"}},
    {"unknown-profile-listed", "The environment chose a profile that is not defined, with the defined ones",
     {"the environment chose the profile {name} which tovra.yaml does not define. It defines {defined}",
      "اختارت البيئة المجموعة الاختيارية {name} التي لا يعرّفها \u2066tovra.yaml\u2069، والمعرَّف فيه: {defined}"}},
    {"depends-on-dropped", "A deployed service depends on a service of a profile not chosen",
     {"{service} depends on {dep} which is in the profile {profile} that this environment did not choose",
      "تعتمد {service} على {dep} الموجودة في المجموعة الاختيارية {profile} التي لم تخترها هذه البيئة"}},
    {"build-from-dropped", "A deployed service reuses the image of a service of a profile not chosen",
     {"{service} uses the image of {from} which is in the profile {profile} that this environment did not choose",
      "تستخدم {service} صورة {from} الموجودة في المجموعة الاختيارية {profile} التي لم تخترها هذه البيئة"}},
    {"names-dropped-service", "A value names a service of a profile not chosen, so its service is not deployed",
     {"{name} names {dep} which is in the profile {profile} that this environment did not choose. {service} is not "
      "deployed",
      "يسمّي {name} الخدمة {dep} الموجودة في المجموعة الاختيارية {profile} التي لم تخترها هذه البيئة، لذا لن "
      "تُنشر {service}"}},
    {"unknown-service", "A service depends on or reuses a service that is not defined",
     {"no service called {name} is defined",
      "لا توجد خدمة معرَّفة باسم {name}"}},
    {"unknown-service-maybe-chart",
     "A service depends on or reuses a service that is not defined, which a Helm chart or kustomization may define",
     {"no service called {name} is defined. If a Helm chart or kustomization defines it this is fine. Otherwise it "
      "is a typo",
      "لا توجد خدمة معرَّفة باسم {name}. إن كان مخطط \u2066Helm\u2069 أو ملف \u2066kustomization\u2069 يعرّفها "
      "فلا بأس، وإلا فهو خطأ في الكتابة"}},
};

}  // namespace

std::span<const FindingFormat> FindingFormats() { return kRows; }

}  // namespace tovra::i18n
