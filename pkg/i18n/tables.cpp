// The rows of the API and admission message tables: constant arrays of views
// into string literals, so nothing is built at start-up.
//
// Each Arabic text carries the same {name} placeholders as its English text;
// Render fills them and cuts out any left unfilled. In Arabic the
// placeholders and the Latin words stand between U+2066 and U+2069, so that
// the names and paths the server puts in keep their order on a right-to-left
// display. Terms follow docs/glossary.md.

#include "pkg/i18n/i18n.h"

namespace tovra::i18n {
namespace {

constexpr CodeRow kAPIRows[] = {
    {"tovra.api.unauthenticated",
     {"You are not signed in.",
      "لم تسجل الدخول."}},
    {"tovra.api.forbidden",
     {"You are not allowed to do this ({action}).",
      "غير مسموح لك بتنفيذ هذا الإجراء (\u2066{action}\u2069)."}},
    {"tovra.api.cluster.forbidden",
     {"The cluster refused Tovra itself. The Tovra API service account may not {verb} "
      "{resource} in this cluster. An administrator has to add that rule to the Helm "
      "chart and upgrade. This is not about your own permissions.",
      "رفض العنقود توفرا نفسه. لا يحق لحساب الخدمة الخاص بواجهة \u2066API\u2069 في توفرا تنفيذ "
      "\u2066{verb}\u2069 على \u2066{resource}\u2069 في هذا العنقود. على المسؤول إضافة هذه القاعدة إلى "
      "مخطط \u2066Helm\u2069 ثم الترقية. لا علاقة لهذا بصلاحياتك الخاصة."}},
    {"tovra.api.registry.required",
     {"Connect a registry before creating an application. Open Registries and connect "
      "one. It is where built images are pushed and holds the password for images that "
      "need one.",
      "اربط سجل صور قبل إنشاء تطبيق. افتح صفحة سجلات الصور واربط واحدًا. إليه تُدفع الصور "
      "المبنية، وفيه تُحفظ كلمة المرور للصور التي تتطلبها."}},
    {"tovra.api.registry.inuse",
     {"Application {application} uses this registry. Choose another registry for it "
      "first.",
      "التطبيق \u2066{application}\u2069 يستخدم سجل الصور هذا. اختر له سجل صور آخر أولًا."}},
    {"tovra.api.notFound",
     {"Not found.",
      "غير موجود."}},
    {"tovra.api.badRequest",
     {"The request is invalid ({field}{detail}).",
      "الطلب غير صالح (\u2066{field}{detail}\u2069)."}},
    {"tovra.api.conflict",
     {"This conflicts with the current state ({reason}).",
      "يتعارض هذا مع الحالة الحالية (\u2066{reason}\u2069)."}},
    {"tovra.api.internal",
     {"Something went wrong on the server. The incident is logged.",
      "حدث خطأ ما في الخادم. تم تسجيل الحادثة."}},
    {"tovra.api.terminal.disabled",
     {"Terminal access is disabled for this team (by {by}).",
      "الوصول إلى الطرفية معطل لهذا الفريق (من قِبل \u2066{by}\u2069)."}},
    {"tovra.api.logs.ownerOnly",
     {"Only the owner of an environment may read its logs.",
      "لا يحق قراءة سجلات البيئة إلا لمالكها."}},
    {"tovra.api.terminal.ownerOnly",
     {"Only the owner of an environment may open a terminal in it.",
      "لا يحق فتح طرفية في البيئة إلا لمالكها."}},
    {"tovra.api.admission",
     {"The platform rejected the request. See the details.",
      "رفضت المنصة الطلب. راجع التفاصيل."}},
    {"tovra.api.bootstrap.ssoConfigured",
     {"SSO is configured. The bootstrap token is no longer accepted.",
      "تم إعداد الدخول الموحد (\u2066SSO\u2069). لم يعد رمز الإعداد مقبولًا."}},
    {"tovra.api.auth.tooManyAttempts",
     {"Too many attempts. Try again in {minutes}.",
      "محاولات كثيرة جدًا. حاول مجددًا بعد {minutes}."}},
    {"tovra.api.session.replaced",
     {"You were signed out because this account signed in somewhere else. One person "
      "can use an account at a time.",
      "تم تسجيل خروجك لأن هذا الحساب سجّل الدخول من مكان آخر. لا يستخدم الحساب إلا "
      "شخص واحد في كل مرة."}},
    {"tovra.api.mfa.localOnly",
     {"Two-step verification applies to accounts with a password. This account signs "
      "in another way.",
      "ينطبق التحقق بخطوتين على الحسابات ذات كلمة المرور. هذا الحساب يسجّل الدخول "
      "بطريقة أخرى."}},

    // Checks of a repository connection.
    {"tovra.repo.ok",
     {"Connected.",
      "تم الاتصال."}},
    {"tovra.repo.auth",
     {"The credential was refused. Check the token or key, and that it may read this "
      "repository.",
      "رُفضت بيانات الاعتماد. تحقق من رمز الوصول أو المفتاح، ومن أنه يملك صلاحية قراءة هذا "
      "المستودع."}},
    {"tovra.repo.notfound",
     {"No repository at that address. Check the path and that the credential can see "
      "it.",
      "لا يوجد مستودع على هذا العنوان. تحقق من المسار ومن أن بيانات الاعتماد تتيح "
      "رؤيته."}},
    {"tovra.repo.network",
     {"The host could not be reached from the cluster. Check DNS and any egress policy.",
      "تعذر الوصول إلى المضيف من العنقود. تحقق من \u2066DNS\u2069 ومن أي سياسة لحركة المرور "
      "الصادرة."}},
    {"tovra.repo.url",
     {"That is not a git URL Tovra can use (https, ssh or git@host:path).",
      "هذا ليس عنوان \u2066git\u2069 يمكن لتوفرا استخدامه (\u2066https\u2069 أو \u2066ssh\u2069 أو "
      "\u2066git@host:path\u2069)."}},
    {"tovra.repo.timeout",
     {"The host did not answer in time.",
      "لم يستجب المضيف في الوقت المحدد."}},

    // Checks of the evidence storage.
    {"tovra.evidence.ok",
     {"Connected and the credential can write.",
      "تم الاتصال، وبيانات الاعتماد تتيح الكتابة."}},
    {"tovra.evidence.unreachable",
     {"The endpoint did not answer. Check the address and that this cluster can reach "
      "it.",
      "لم تستجب نقطة النهاية. تحقق من العنوان ومن أن هذا العنقود يستطيع الوصول إليها."}},
    {"tovra.evidence.auth",
     {"The storage refused the credential. Check the access key and secret and that "
      "they may write to this bucket.",
      "رفضت خدمة التخزين بيانات الاعتماد. تحقق من مفتاح الوصول والمفتاح السري ومن "
      "أنهما يملكان صلاحية الكتابة في حاوية التخزين هذه."}},
    {"tovra.evidence.noBucket",
     {"No such bucket. Create it first: Tovra does not create buckets.",
      "لا توجد حاوية تخزين بهذا الاسم. أنشئها أولًا: توفرا لا ينشئ حاويات التخزين."}},
    {"tovra.evidence.notWritable",
     {"The bucket exists but the credential cannot write to it. A read-only credential "
      "would fail silently on the first upload.",
      "حاوية التخزين موجودة، لكن بيانات الاعتماد لا تتيح الكتابة فيها. بيانات الاعتماد "
      "المخصصة للقراءة فقط تفشل دون أي تنبيه عند أول رفع."}},
    {"tovra.evidence.tls",
     {"The endpoint's certificate was not trusted. Paste your internal certificate "
      "authority below.",
      "شهادة نقطة النهاية غير موثوقة. الصق شهادة جهة إصدار الشهادات الداخلية لديك "
      "أدناه."}},

    // Checks of the assistant's model endpoint.
    {"tovra.assist.models.failed",
     {"The endpoint did not give a list of models. Check the address and the key or "
      "type the model name.",
      "لم تُرجع نقطة النهاية قائمة بالنماذج. تحقق من العنوان والمفتاح، أو اكتب اسم "
      "النموذج."}},
    {"tovra.assist.models.unsupported",
     {"This provider has no model list. Type the deployment name.",
      "لا يوفر هذا المزود قائمة بالنماذج. اكتب اسم النشر."}},

    // Checks of an image registry.
    {"tovra.registry.ok",
     {"Connected.",
      "تم الاتصال."}},
    {"tovra.registry.auth",
     {"The registry refused the credential. Check the username and the password or "
      "token and that it may push.",
      "رفض سجل الصور بيانات الاعتماد. تحقق من اسم المستخدم وكلمة المرور أو رمز الوصول، ومن "
      "أنها تملك صلاحية الدفع."}},
    {"tovra.registry.network",
     {"The registry could not be reached from the cluster. Check DNS and the network "
      "policy.",
      "تعذر الوصول إلى سجل الصور من العنقود. تحقق من \u2066DNS\u2069 ومن سياسة الشبكة."}},
    {"tovra.registry.url",
     {"A registry is host[:port][/path] with no scheme. For example "
      "registry.example.com and not https://registry.example.com.",
      "يُكتب عنوان سجل الصور بالصيغة \u2066host[:port][/path]\u2069 دون بروتوكول. مثلًا "
      "\u2066registry.example.com\u2069 وليس \u2066https://registry.example.com\u2069."}},
    {"tovra.registry.timeout",
     {"The registry did not answer in time.",
      "لم يستجب سجل الصور في الوقت المحدد."}},
    {"tovra.registry.notoci",
     {"Something answered but it is not an OCI registry.",
      "استجاب شيء ما، لكنه ليس سجل صور \u2066OCI\u2069."}},
    {"tovra.registry.tls",
     {"The registry's certificate is not trusted. Add its CA to the cluster or accept "
      "the certificate knowingly.",
      "شهادة سجل الصور غير موثوقة. أضف جهة إصدار شهادته إلى العنقود، أو اقبل الشهادة "
      "عن دراية."}},
};

// {max} plays two parts here. In tovra.env.ttl.exceedsMax it is a plain value and stands between
// isolates in Arabic; in the two quota rows it is a counted parameter listed in kCounted, so it
// stands bare. The quota texts have no noun of their own: with current 3 and a max of 3 worded as
// "3 environments", the English reads "already has 3 of 3 environments in this namespace".
// Dropping the kCounted row would lose that noun and leave a bare value outside isolates. The
// sleepAfterIdle row keeps label and value inside one pair of isolates, so they stay in
// left-to-right order together.
constexpr CodeRow kAdmissionRows[] = {
    {"tovra.baseline.source.kindNotAllowed",
     {"Source kind {kind} is not allowed for this team. Allowed: {allowed}.",
      "نوع المصدر \u2066{kind}\u2069 غير مسموح به لهذا الفريق. المسموح: \u2066{allowed}\u2069."}},
    {"tovra.env.baseline.notFound",
     {"Baseline {baseline} does not exist in namespace {namespace}.",
      "خط الأساس \u2066{baseline}\u2069 غير موجود في مساحة الأسماء \u2066{namespace}\u2069."}},
    {"tovra.env.baseline.notRendered",
     {"Baseline {baseline} has not rendered its services from git yet. Overrides "
      "cannot be checked. Try again shortly.",
      "لم يولّد خط الأساس \u2066{baseline}\u2069 خدماته من \u2066git\u2069 بعد، لذا لا يمكن التحقق "
      "من القيم البديلة. حاول مجددًا بعد قليل."}},
    {"tovra.env.override.unknownService",
     {"Service {service} does not exist in baseline {baseline}.",
      "الخدمة \u2066{service}\u2069 غير موجودة في خط الأساس \u2066{baseline}\u2069."}},
    {"tovra.env.override.sharedService",
     {"Service {service} is a shared dependency and cannot be overridden.",
      "الخدمة \u2066{service}\u2069 اعتمادية مشتركة ولا يمكن استبدالها."}},
    {"tovra.env.build.andImage",
     {"Service {service} names both an image and a build. Choose one: a built service "
      "gets the image its build produces.",
      "الخدمة \u2066{service}\u2069 تحدد صورة وبناءً معًا. اختر أحدهما: الخدمة المبنية تحصل على "
      "الصورة التي ينتجها بناؤها."}},
    {"tovra.env.build.noSource",
     {"Service {service} asks to be built, but neither the environment nor its "
      "application names a repository to build from.",
      "الخدمة \u2066{service}\u2069 تطلب البناء، لكن لا البيئة ولا تطبيقها يحدد مستودعًا للبناء "
      "منه."}},
    {"tovra.env.build.argLooksLikeSecret",
     {"Build argument {arg} for service {service} looks like a credential. Build "
      "arguments are recorded in the image and can be read by anyone who can pull it. "
      "Mount a Secret instead.",
      "وسيط البناء \u2066{arg}\u2069 للخدمة \u2066{service}\u2069 يبدو أنه من بيانات الاعتماد. تُسجَّل "
      "وسائط البناء في الصورة ويستطيع قراءتها كل من يستطيع سحبها. ركّب كائن \u2066Secret\u2069 "
      "بدلًا من ذلك."}},
    {"tovra.env.build.pathEscapes",
     {"Build path {path} for service {service} leaves the repository.",
      "مسار البناء \u2066{path}\u2069 للخدمة \u2066{service}\u2069 يخرج عن المستودع."}},
    {"tovra.env.build.disabledByPolicy",
     {"Building from source is disabled for this team (by {by}).",
      "البناء من المصدر معطل لهذا الفريق (من قِبل \u2066{by}\u2069)."}},
    {"tovra.env.ttl.exceedsMax",
     {"Requested TTL {requested} exceeds the team maximum {max}.",
      "مدة الصلاحية المطلوبة \u2066{requested}\u2069 تتجاوز الحد الأقصى للفريق \u2066{max}\u2069."}},
    {"tovra.env.ttl.invalid",
     {"TTL {requested} must be greater than zero.",
      "يجب أن تكون مدة الصلاحية \u2066{requested}\u2069 أكبر من صفر."}},
    {"tovra.env.sleepAfterIdle.invalid",
     {"sleepAfterIdle {requested} must be greater than zero.",
      "يجب أن تكون قيمة \u2066sleepAfterIdle {requested}\u2069 أكبر من صفر."}},
    {"tovra.env.quota.perUser",
     {"{owner} already has {current} of {max} in this namespace. Delete one first.",
      "عدد بيئات \u2066{owner}\u2069 الحالية \u2066{current}\u2069، والحد المسموح به في مساحة الأسماء هذه {max}. "
      "احذف واحدة أولًا."}},
    {"tovra.env.quota.perWorkspace",
     {"Team {workspace} already has {current} of {max} in this namespace.",
      "عدد بيئات الفريق \u2066{workspace}\u2069 الحالية \u2066{current}\u2069، والحد المسموح به في مساحة "
      "الأسماء هذه {max}."}},
    {"tovra.env.terminal.disabledByPolicy",
     {"Terminal access is disabled by the policy of team {workspace}.",
      "الوصول إلى الطرفية معطل بموجب سياسة الفريق \u2066{workspace}\u2069."}},
    {"tovra.env.field.immutable",
     {"Field {field} cannot be changed after creation.",
      "لا يمكن تغيير الحقل \u2066{field}\u2069 بعد الإنشاء."}},
};

// Numbers that count something take the form their number needs.
constexpr CountedText kEnvironments{
    {.one = "{n} environment", .other = "{n} environments"},
    {.zero = "صفر", .one = "بيئة واحدة", .two = "بيئتان", .few = "{n} بيئات", .many = "{n} بيئة", .other = "{n} بيئة"},
};

// A row ties counted wording to one parameter of one code, so max is counted in the quota messages
// but not in tovra.env.ttl.exceedsMax. The chosen form replaces the whole placeholder and must fit
// the sentence around it: 5 minutes gives "Try again in about 5 minutes." In Arabic 5 takes few
// and 15 takes many, while the one and two forms need no {n} because the word itself tells the
// number. The last pair is the unknown wording; it has no {n}, so it still reads well without a
// number: "Try again in a few minutes."
constexpr CountedParam kCounted[] = {
    {"tovra.api.auth.tooManyAttempts",
     "minutes",
     {{.zero = "less than a minute", .one = "about {n} minute", .other = "about {n} minutes"},
      {.zero = "أقل من دقيقة",
       .one = "دقيقة واحدة تقريبًا",
       .two = "دقيقتين تقريبًا",
       .few = "{n} دقائق تقريبًا",
       .many = "{n} دقيقة تقريبًا",
       .other = "{n} دقيقة تقريبًا"}},
     {"a few minutes", "بضع دقائق"}},
    {"tovra.env.quota.perUser", "max", kEnvironments, {"the environments allowed", "البيئات المسموح بها"}},
    {"tovra.env.quota.perWorkspace", "max", kEnvironments, {"the environments allowed", "البيئات المسموح بها"}},
};

}  // namespace

// A lookup has to match both code and param: max alone fits two of these rows, and the code alone
// does not say which placeholder of the message is counted. The code is a plain string that the
// compiler cannot check against the message tables, so renaming a code or a placeholder there
// means changing it here too; CountedParametersBelongToTheirCode fails otherwise.
std::span<const CountedParam> CountedParams() { return kCounted; }

// The span views a constant array that lives as long as the program, so a pointer to a row stays
// valid after the span is gone; tables_test.cpp keeps such a pointer past its search loop. Rows
// are grouped by subject and not sorted by code (unauthenticated comes before forbidden), so a
// binary search over them would miss codes.
std::span<const CodeRow> APIMessages() { return kAPIRows; }

// Kept apart from the API rows but sharing one set of codes with them: the tests refuse a code
// that occurs in both tables, so a code alone is enough to name a message. The codes here begin
// with tovra.env. or tovra.baseline., which no API row uses.
std::span<const CodeRow> AdmissionMessages() { return kAdmissionRows; }

}  // namespace tovra::i18n
