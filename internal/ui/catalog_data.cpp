// The rows of the command-line catalog. A constant array of views into string
// literals, so the catalog costs nothing at start-up.
//
// Arabic texts name the program توفرا in running text and keep `tovra` inside
// command lines; the tovra folder and file names stay as written on disk.
// Left-to-right words inside them (options, commands, names) stand between
// U+2066 and U+2069, and terms follow docs/glossary.md.

#include "internal/ui/catalog.h"

namespace tovra::ui {
namespace {

constexpr CatalogRow kRows[] = {
    // Labels shared by every command.
    {"error", "Error", "خطأ"},
    {"warn", "Warning", "تحذير"},
    // Cause lines of API errors are laid out with this text in both languages.
    {"cause", "  -", "  -"},
    {"warn.plaintext",
     "this connection is not encrypted. Your token crosses the network in the clear:",
     "هذا الاتصال غير مشفر، ورمز الدخول الخاص بك يعبر الشبكة دون تشفير:"},
    {"noconfig",
     "Not signed in. Run: tovra login --server https://tovra.example.com",
     "لم تسجل الدخول. شغّل الأمر: \u2066tovra login --server https://tovra.example.com\u2069"},
    {"noworkspace",
     "No workspace selected. Use --workspace, or set one with tovra login.",
     "لم تُحدَّد مساحة عمل. استخدم \u2066--workspace\u2069، أو حدد واحدة بالأمر "
     "\u2066tovra login\u2069."},
    {"aborted", "Aborted.", "تم الإلغاء."},
    {"phase", "Phase", "المرحلة"},
    {"owner", "Owner", "المالك"},
    {"expires", "Expires", "تاريخ الانتهاء"},

    // Sign-in.
    {"login.open",
     "Opening the browser to sign in. If it does not open, visit:",
     "جارٍ فتح المتصفح لتسجيل الدخول. إذا لم يُفتح، فانتقل إلى:"},
    {"login.where", "The token will be saved to", "سيُحفظ رمز الدخول في"},
    {"login.paste",
     "If the browser shows the token instead paste it here and press Enter.",
     "إذا عرض المتصفح رمز الدخول بدلًا من ذلك، فالصقه هنا واضغط \u2066Enter\u2069."},
    {"login.setupNote",
     "Signed in with the setup token. Everything is recorded as bootstrap-admin and it "
     "stops once single sign-on is set up. Create your own account and sign in with that.",
     "تم تسجيل الدخول برمز الإعداد. يُسجَّل كل شيء باسم \u2066bootstrap-admin\u2069، "
     "ويتوقف رمز الإعداد عن العمل بمجرد إعداد الدخول الموحد. أنشئ حسابك الخاص وسجّل الدخول "
     "به."},
    {"login.again",
     "Run tovra login to sign in again.",
     "شغّل الأمر \u2066tovra login\u2069 لتسجيل الدخول مجددًا."},
    {"login.waiting",
     "Waiting for the browser to finish signing in...",
     "في انتظار إتمام تسجيل الدخول في المتصفح..."},
    // After the server's "You are not signed in.".
    {"login.how", "Run tovra login to sign in.", "شغّل الأمر \u2066tovra login\u2069 لتسجيل الدخول."},
    {"login.done", "Signed in as", "تم تسجيل الدخول باسم"},
    {"login.saved", "Token saved to", "تم حفظ رمز الدخول في"},

    // Creating, syncing and showing an environment.
    {"up.creating", "Creating environment", "جارٍ إنشاء البيئة"},
    {"up.waiting",
     "Waiting for copies to become ready...",
     "في انتظار جاهزية النسخ..."},
    {"up.ready", "Environment is ready", "أصبحت البيئة جاهزة:"},
    {"up.preview", "Preview URL", "رابط المعاينة"},
    {"up.header", "Header rule", "قاعدة الترويسة"},
    {"up.services", "Services", "الخدمات"},
    {"up.copy", "copy", "نسخة"},
    {"up.shared", "shared", "مشتركة"},
    {"up.portforward", "Port-forward to a copy", "إعادة توجيه منفذ إلى نسخة"},
    {"up.profiles", "Profiles", "المجموعات الاختيارية"},
    {"up.problem", "the tovra folder has a problem:", "في مجلد \u2066tovra\u2069 مشكلة:"},
    // The live line while up waits: copies ready, then all copies.
    {"up.progress", "%d of %d ready", "%d من %d جاهزة"},
    {"down.deleted", "Environment deleted", "تم حذف البيئة"},
    // A printf format with the environment name; the Arabic prompt invites
    // نعم, which the yes test accepts.
    {"down.confirm",
     "Delete environment %s? [y/N] ",
     "هل تريد حذف البيئة %s؟ [نعم/لا] "},
    {"down.noAnswer",
     "no answer: standard input ended; use --yes to delete without asking",
     "لا إجابة: انتهى الإدخال القياسي؛ استخدم \u2066--yes\u2069 للحذف دون سؤال"},
    {"sync.updated",
     "Overrides updated. Copies restarting",
     "تم تحديث القيم البديلة. جارٍ إعادة تشغيل النسخ"},
    {"extend.done", "TTL extended. Expires at", "تم تمديد مدة الصلاحية. تنتهي في"},

    // The environment list.
    {"list.none", "No environments.", "لا توجد بيئات."},
    {"list.name", "NAME", "الاسم"},
    {"list.workspace", "WORKSPACE", "مساحة العمل"},
    {"list.app", "APP", "التطبيق"},
    {"list.phase", "PHASE", "المرحلة"},
    {"list.preview", "PREVIEW", "المعاينة"},

    // config show and config set.
    {"config.server", "Server", "الخادم"},
    {"config.signedIn", "Signed in", "مسجّل الدخول"},
    {"config.user", "User", "المستخدم"},
    {"config.workspace", "Workspace", "مساحة العمل"},
    {"config.application", "Application", "التطبيق"},
    {"config.caFile", "Certificate authority", "جهة إصدار الشهادات"},
    {"config.file", "Config file", "ملف الإعدادات"},
    {"config.yes", "yes", "نعم"},
    {"config.no", "no", "لا"},
    {"config.unknownKey",
     "unknown key. Expected one of",
     "مفتاح غير معروف. المتوقع واحد مما يلي"},
    {"config.unreadable",
     "the saved configuration could not be read, so it was left as it is. Repair or remove this file and try again:",
     "تعذّرت قراءة الإعدادات المحفوظة، لذا تُركت كما هي. أصلح هذا الملف أو احذفه ثم أعد المحاولة:"},

    // Terminal session.
    {"terminal.connect", "Connecting to", "جارٍ الاتصال بـ"},
    {"terminal.audited",
     "This session is audited. Who opened it and when it ended are recorded. What you "
     "type is not.",
     "هذه الجلسة خاضعة للتدقيق. يُسجَّل من فتحها ومتى انتهت، أما ما تكتبه فلا يُسجَّل."},
    {"terminal.closed", "Session closed.", "تم إغلاق الجلسة."},

    // Agent conversation.
    {"agent.wants", "The agent wants to run:", "يريد الوكيل تنفيذ:"},
    // Invites نعم, which the yes test accepts.
    {"agent.confirm", "Run it? [y/N]", "هل تريد تنفيذه؟ [نعم/لا، الافتراضي: لا]"},
    {"agent.declined", "Not run.", "لم يُنفَّذ."},

    // Workspace resources.
    {"env.secret", "secret", "سر"},
    {"secret.saved", "Secret saved:", "تم حفظ السر:"},
    {"scan.kind", "Deploys as", "نوع النشر"},
    {"scan.entrypoint", "Entry point", "نقطة الدخول"},
    {"scan.services", "Services:", "الخدمات:"},
    {"scan.shared", "shared", "مشتركة"},
    {"scan.questions", "Needs your answer:", "بحاجة إلى إجابتك:"},
    {"scan.nothing",
     "Nothing deployable was found in this repository.",
     "لم يُعثر على أي شيء قابل للنشر في هذا المستودع."},
    {"app.none",
     "No applications in this workspace yet.",
     "لا توجد تطبيقات في مساحة العمل هذه بعد."},
    {"app.full",
     "full mode from its tovra folder",
     "الوضع الكامل من مجلد \u2066tovra\u2069 الخاص به"},
    {"app.shared", "shared mode with a baseline", "الوضع المشترك مع خط أساس"},
    {"app.default", "default", "افتراضي"},
    {"registry.none",
     "No registries are connected to this workspace.",
     "لا توجد سجلات صور متصلة بمساحة العمل هذه."},
    {"registry.default", "default", "افتراضي"},
    {"registry.result", "Result", "النتيجة"},
    {"registry.failed",
     "the registry could not be reached with this credential",
     "تعذر الوصول إلى سجل الصور باستخدام بيانات الاعتماد هذه"},
    {"registry.anonymous",
     "this registry accepts pushes with no credential, so anything else on the network "
     "can push to it too",
     "يقبل سجل الصور هذا الدفع دون بيانات اعتماد، لذا تستطيع أي جهة أخرى على الشبكة الدفع "
     "إليه أيضًا"},

    // Logs and the pod table.
    {"logs.noPods",
     "this environment has no pods yet",
     "لا توجد وحدات \u2066Pod\u2069 في هذه البيئة بعد"},
    {"logs.col.pod", "POD", "وحدة \u2066Pod\u2069"},
    {"logs.col.container", "CONTAINER", "الحاوية"},
    {"logs.col.state", "STATE", "الحالة"},
    {"logs.col.restarts", "RESTARTS", "مرات إعادة التشغيل"},
    {"logs.col.lastStop", "LAST STOP", "آخر توقف"},
    {"logs.hint", "stream one with", "لمتابعة سجلات إحداها مباشرة استخدم"},
    {"logs.noneRunning", "no container of this environment is running", "لا تعمل أي حاوية في هذه البيئة"},
    {"logs.joined", "joined", "انضم"},
    {"logs.ended", "ended", "انتهى"},
    {"logs.tooMany",
     "too many log streams at once; the most is 64, so name fewer services with --service or pick a container with -c:",
     "عدد كبير جدًا من السجلات معًا؛ الحد الأقصى 64، فاذكر خدمات أقل مع \u2066--service\u2069 أو اختر حاوية مع \u2066-c\u2069:"},
    {"logs.allWith",
     "--all streams every pod; it cannot be used with --service or --pod",
     "يتابع الخيار \u2066--all\u2069 كل وحدات \u2066Pod\u2069، فلا يُستخدم مع \u2066--service\u2069 أو \u2066--pod\u2069"},
    {"logs.badColor",
     "--color takes auto, always or never, not",
     "يقبل \u2066--color\u2069 القيم \u2066auto\u2069 أو \u2066always\u2069 أو \u2066never\u2069، وليس"},

    // Drafting a project folder.
    {"init.exists",
     "a tovra.yaml already exists. Use --force to replace it:",
     "يوجد ملف \u2066tovra.yaml\u2069 بالفعل. استخدم \u2066--force\u2069 لاستبداله:"},
    {"init.wrote", "Wrote", "تمت كتابة"},
    {"init.next",
     "Next: put your charts or manifests in folders under tovra/ then run tovra validate.",
     "الخطوة التالية: ضع مخططاتك أو ملفات البيان في مجلدات داخل \u2066tovra/\u2069 ثم شغّل "
     "الأمر \u2066tovra validate\u2069."},
    {"init.skipped",
     "Skipped because it already exists. Use --force to replace it:",
     "تم التخطي لأنه موجود بالفعل. استخدم \u2066--force\u2069 لاستبداله:"},
    {"init.skippedFolder",
     "Skipped because the folder already holds a Helm chart or a kustomization:",
     "تم التخطي لأن المجلد يحتوي بالفعل على مخطط \u2066Helm\u2069 أو ملف "
     "\u2066kustomization\u2069:"},
    {"init.migrate",
     "Proposed migrate.command from a Helm hook for",
     "تم اقتراح \u2066migrate.command\u2069 من خطاف \u2066Helm\u2069 للخدمة"},
    {"init.compose",
     "The compose file was read only to draft these files. Compose is never deployed:",
     "قُرئ ملف \u2066compose\u2069 لإعداد مسودات هذه الملفات فقط، ولا يُنشر "
     "\u2066Compose\u2069 أبدًا:"},
    {"init.composeBuilt",
     "Built from the repository. Its manifest runs the image Tovra builds:",
     "خدمة تُبنى من المستودع، ويشغّل ملف البيان الخاص بها الصورة التي يبنيها توفرا:"},
    {"init.composeNoPorts",
     "No Service was drafted because compose gives no port for",
     "لم تُعَدّ مسودة \u2066Service\u2069 لأن ملف \u2066compose\u2069 لا يحدد منفذًا للخدمة"},
    {"init.builtNoPorts",
     "No Service was drafted because its Dockerfile exposes no port. Add one to the "
     "manifest if it takes requests:",
     "لم تُعَدّ مسودة \u2066Service\u2069 لأن ملف \u2066Dockerfile\u2069 الخاص بها لا يحدد "
     "أي منفذ بتعليمة \u2066EXPOSE\u2069. أضف منفذًا إلى ملف البيان إن كانت تستقبل طلبات:"},
    {"init.chart",
     "A Helm chart is here. To deploy it instead of the drafted manifest move it into "
     "the service's folder under tovra/ and delete the drafted file:",
     "يوجد هنا مخطط \u2066Helm\u2069. لنشره بدلًا من مسودة ملف البيان، انقله إلى مجلد "
     "الخدمة داخل \u2066tovra/\u2069 واحذف ملف المسودة:"},
    {"init.nextValidate",
     "Next: read the drafted files then run tovra validate.",
     "الخطوة التالية: راجع ملفات المسودة ثم شغّل الأمر \u2066tovra validate\u2069."},
    {"init.outside",
     "Passed over because it leads out of the repository through a link:",
     "تم تخطيه لأنه يشير إلى خارج المستودع عبر رابط رمزي:"},
    {"init.tooLarge",
     "Passed over because it is larger than 8 MiB, the most init reads:",
     "تم تخطيه لأن حجمه أكبر من \u20668 MiB\u2069، وهو أقصى ما يقرؤه الأمر \u2066init\u2069:"},
    {"root.outOfMemory",
     "not enough memory to finish. The input may be larger than this machine can handle",
     "الذاكرة لا تكفي لإكمال العمل، وربما كانت المدخلات أكبر مما يتحمله هذا الجهاز"},
    {"init.link",
     "%s is a link. init writes nothing through links, so that no file lands outside the "
     "repository",
     "المسار \u2066%s\u2069 رابط رمزي، ولا يكتب الأمر \u2066init\u2069 شيئًا عبر الروابط الرمزية كي "
     "لا يقع أي ملف خارج المستودع"},
    {"init.envFileNeverRead",
     "env files of production-like stages are never read, so the draft does not read the one named by --env-file",
     "لا تُقرأ أبدًا ملفات \u2066env\u2069 للمراحل الشبيهة بالإنتاج، لذا لا تقرأ المسودة الملف الذي يسميه "
     "\u2066--env-file\u2069"},
    {"init.secrets",
     "Set these secrets before the first environment:",
     "اضبط هذه الأسرار قبل إنشاء أول بيئة:"},

    // Folder check report.
    {"validate.badEnv",
     "not a valid environment name. Use lowercase letters and digits and dashes and at "
     "most 20 characters",
     "اسم البيئة غير صالح. استخدم أحرفًا لاتينية صغيرة وأرقامًا وشرطات، بحدٍّ أقصى 20 حرفًا"},
    {"validate.noFolder", "There is no tovra folder at", "لم يُعثر على مجلد \u2066tovra\u2069:"},
    {"validate.failed",
     "the tovra folder has problems to fix before it can deploy. Errors",
     "لا يمكن النشر قبل إصلاح مجلد \u2066tovra\u2069. المطلوب إصلاحه"},
    {"validate.mode", "Mode", "الوضع"},
    {"validate.definitions", "Deploys:", "ما سيُنشر:"},
    {"validate.services", "Services in environment", "الخدمات في البيئة"},
    {"validate.built", "built from", "مبنية من"},
    {"validate.uses", "uses the image of", "تستخدم صورة"},
    {"validate.env",
     "Variables each service gets:",
     "المتغيرات التي تحصل عليها كل خدمة:"},
    {"validate.ok", "The tovra folder is valid.", "مجلد \u2066tovra\u2069 صالح."},
    {"validate.profiles", "Profiles chosen", "المجموعات الاختيارية المختارة"},
    {"validate.skipped",
     "Not deployed because their profile is not chosen:",
     "لن تُنشر لأن مجموعتها الاختيارية غير مختارة:"},
    {"validate.error", "error", "خطأ"},

    // Errors of commands about what was typed. Formats with %s.
    {"up.badSet", "override %s: expected service=image",
     "القيمة \u2066%s\u2069 للخيار \u2066--set\u2069: المتوقع \u2066service=image\u2069"},
    {"up.badSetEnv", "override %s: expected ENV=value after the image",
     "القيمة \u2066%s\u2069 للخيار \u2066--set\u2069: المتوقع \u2066ENV=value\u2069 بعد الصورة"},
    {"up.badBuild", "--build %s: expected service[=context]",
     "القيمة \u2066%s\u2069 للخيار \u2066--build\u2069: المتوقع \u2066service[=context]\u2069"},
    {"up.needsApp", "--workspace and --app are required (or set them once with tovra login)",
     "الخياران \u2066--workspace\u2069 و\u2066--app\u2069 مطلوبان (أو حدّدهما مرة واحدة بالأمر "
     "\u2066tovra login\u2069)"},
    {"login.timedOut", "login timed out", "انتهت مهلة تسجيل الدخول"},
    {"login.pastedControl", "the pasted token holds characters that are not printable ASCII",
     "رمز الدخول الملصق يحتوي على محارف ليست من محارف \u2066ASCII\u2069 القابلة للطباعة"},
    {"login.needsServer", "--server is required the first time",
     "الخيار \u2066--server\u2069 مطلوب في المرة الأولى"},
    {"login.tokenControl", "--token holds characters that are not printable ASCII",
     "قيمة الخيار \u2066--token\u2069 تحتوي على محارف ليست من محارف \u2066ASCII\u2069 القابلة للطباعة"},
    {"terminal.needsService", "--service is required", "الخيار \u2066--service\u2069 مطلوب"},
    {"token.envControl", "TOVRA_TOKEN holds characters that are not printable ASCII",
     "المتغير \u2066TOVRA_TOKEN\u2069 يحتوي على محارف ليست من محارف \u2066ASCII\u2069 القابلة للطباعة"},
    {"token.savedControl", "the token saved in %s holds characters that are not printable ASCII",
     "رمز الدخول المحفوظ في \u2066%s\u2069 يحتوي على محارف ليست من محارف \u2066ASCII\u2069 القابلة للطباعة"},
    {"secret.tooLong", "the value on standard input is longer than %s bytes; nothing was sent",
     "القيمة على الإدخال القياسي أطول من \u2066%s\u2069 بايت؛ لم يُرسَل شيء"},
    {"completion.unsupported", "unsupported shell \"%s\": use bash, zsh or fish",
     "واجهة الأوامر \u2066\"%s\"\u2069 غير مدعومة: استخدم \u2066bash\u2069 أو \u2066zsh\u2069 أو \u2066fish\u2069"},
    {"validate.warning", "warning", "تحذير"},
    {"validate.badFormat",
     "the output form must be text, json, github or sarif, got",
     "يجب أن يكون شكل المخرجات \u2066text\u2069 أو \u2066json\u2069 أو \u2066github\u2069 أو \u2066sarif\u2069، "
     "والمُعطى"},
    {"validate.formatClash",
     "--json cannot be used with --format %s (--json means --format json)",
     "لا يمكن استخدام \u2066--json\u2069 مع \u2066--format %s\u2069 (\u2066--json\u2069 يعني "
     "\u2066--format json\u2069)"},

    // Help: the headings and the parser's own switches. Formats with %s.
    {"help.usage", "Usage:", "الاستخدام:"},
    {"help.aliases", "Aliases:", "الأسماء البديلة:"},
    {"help.examples", "Examples:", "أمثلة:"},
    {"help.commands", "Available Commands:", "الأوامر المتاحة:"},
    {"help.flags", "Flags:", "الخيارات:"},
    {"help.globalFlags", "Global Flags:", "الخيارات العامة:"},
    {"help.more",
     "Use \"%s [command] --help\" for more information about a command.",
     "استخدم \u2066\"%s [command] --help\"\u2069 لمعرفة المزيد عن أي أمر."},
    {"help.flagHelp", "help for %s", "اعرض مساعدة الأمر \u2066%s\u2069"},
    {"help.flagVersion", "version for %s", "اعرض إصدار \u2066%s\u2069"},
    {"help.default", "(default %s)", "(الافتراضي: \u2066%s\u2069)"},
    {"help.unknownTopic", "unknown help topic \"%s\"", "لا توجد مساعدة عن \u2066\"%s\"\u2069"},

    // The parser's errors: printf formats whose %s and %d are filled in order.
    {"parse.unknownCommand",
     "unknown command \"%s\" for \"%s\"",
     "الأمر \u2066\"%s\"\u2069 غير معروف في \u2066\"%s\"\u2069"},
    {"parse.didYouMean", "Did you mean this?", "هل تقصد أحد هذه الأوامر؟"},
    // The same for a single suggestion.
    {"parse.didYouMeanOne", "Did you mean this?", "هل تقصد:"},
    {"parse.unknownFlag", "unknown flag: %s", "خيار غير معروف: \u2066%s\u2069"},
    {"parse.unknownShorthand",
     "unknown shorthand flag: '%s' in %s",
     "خيار مختصر غير معروف: \u2066'%s'\u2069 في \u2066%s\u2069"},
    {"parse.badSyntax", "bad flag syntax: %s", "صيغة الخيار غير صحيحة: \u2066%s\u2069"},
    {"parse.needsValue", "flag needs an argument: %s", "الخيار يحتاج إلى قيمة: \u2066%s\u2069"},
    {"parse.unreadable", "cannot read the command line: %s", "تعذّرت قراءة سطر الأوامر: \u2066%s\u2069"},
    {"parse.invalidValue",
     "invalid argument \"%s\" for \"--%s\" flag: %s",
     "القيمة \u2066\"%s\"\u2069 غير صالحة للخيار \u2066--%s\u2069: %s"},
    {"parse.notNumber", "not a whole number", "ليست عددًا صحيحًا"},
    {"parse.outOfRange", "out of range", "خارج النطاق المسموح"},
    {"parse.empty", "must not be empty", "لا يجوز أن تكون فارغة"},
    {"parse.notSwitch", "not true or false", "ليست \u2066true\u2069 ولا \u2066false\u2069"},
    {"parse.notDuration",
     "not a duration such as 90s or 1h30m",
     "ليست مدة مثل \u206690s\u2069 أو \u20661h30m\u2069"},
    {"parse.exactly", "accepts %d arg(s), received %d", "عدد الوسائط المطلوب %d، والمُعطى %d"},
    {"parse.atMost", "accepts at most %d arg(s), received %d", "الحد الأقصى لعدد الوسائط %d، والمُعطى %d"},
    {"parse.atLeast",
     "requires at least %d arg(s), only received %d",
     "الحد الأدنى لعدد الوسائط %d، والمُعطى %d فقط"},
    // After a count error: the arguments of the usage line left out.
    {"parse.missing", "; missing %s", "؛ الناقص: \u2066%s\u2069"},
    // The line after an error about what was typed; %s is the command's path.
    {"parse.usageHint",
     "Run '%s --help' for usage.",
     "شغّل \u2066'%s --help'\u2069 لمعرفة طريقة الاستخدام."},
};

// The form is picked by the number and {n} becomes its digits. In Arabic 3, 10 and 103 take few
// ("3 أخطاء"), 11 and 99 take many ("11 خطأً"), 100 and 101 take other ("100 خطأ"). The forms for
// one and two are whole words without {n}, because Arabic says "خطأ واحد" and "خطآن" with no
// digit. English fills just one and other, and both print the bare number, since the noun already
// stands before the colon. Keep the initializers in the order the fields are declared, as C++
// requires, and give other a text in both languages. A key here must not also stand in kRows.
constexpr CountedRow kCounted[] = {
    // After validate.failed and a colon: the English reads "Errors: 9".
    {"validate.errorCount",
     {{.one = "{n}", .other = "{n}"},
      {.zero = "لا أخطاء", .one = "خطأ واحد", .two = "خطآن", .few = "{n} أخطاء", .many = "{n} خطأً", .other = "{n} خطأ"}}},
};

}  // namespace

// The array has internal linkage, so this span is how other files reach the rows. Its length comes
// from the array's type, and a row added above is included with no count to update. The array
// lives as long as the program and its views point into string literals, so callers may keep the
// span, a row's address or a text without copying. Rows come in the order written, grouped by
// command and not sorted by key ("error", "warn", "cause"), so a lookup can't use binary search on
// them as they stand.
std::span<const CatalogRow> CatalogRows() { return kRows; }

// Kept apart from CatalogRows because a phrase here has a set of plural forms per language, not
// one text, and needs a number before it can be read. Code that checks whether a key exists has to
// look in both spans, as the catalog test does: validate.errorCount is found here and not among
// the rows. The span has the same lifetime as the rows' one, so pointers into it stay valid while
// the program runs.
std::span<const CountedRow> CountedRows() { return kCounted; }

}  // namespace tovra::ui
