// Parsing of arvex-remote's command line (QCommandLineParser), and its
// --help text, both from one table of options.
#include "runoptions.h"

#include "allowlist.h"
#include "configfile.h"
#include "programinfo.h"
#include "textvalues.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Stores one value of the option into `options`; false with a message that
// names the option and the value when the value is refused.
using Apply = bool (*)(const QString &value, RunOptions *options, QString *error);

// One option: its names (the first is the long one the help shows first and
// the key of a config file), its value's name (null for a flag), its help
// lines, what it sets, and whether a config file may set it.
struct OptionDef {
    // names.first() is the key used for help lookups, for QCommandLineParser::values() and in a
    // config file; any further names, such as "h", are only accepted on the command line.
    QStringList names;
    // Null marks a flag: the parser takes no value for it, and applyConfigFile reads its config
    // value as yes or no.
    const char *valueName;
    QString help;  // lines separated by '\n'
    Apply apply;
    // False for config, help and version, so applyConfigFile refuses these keys in a file.
    bool fileKey = true;
};

// `error` is written without a null check; every caller in this file passes the address of a local
// QString.
bool refuse(QString *error, const QString &message)
{
    *error = message;
    return false;
}

// A relative folder is resolved against the current working directory, then cleanPath drops "."
// and "..". For example, "rec/../out" run from /home/u gives "/home/u/out".
QString absoluteFolder(const QString &dir)
{
    return QDir::cleanPath(QDir(dir).absolutePath());
}

// A number option: `option` for the message, the bounds, where it goes.
template <typename Store>
bool applyNumber(const QString &value, const char *option, int64_t low, int64_t high,
                 QString *error, Store store)
{
    // The message promises a number from low to high, so decimalFromText is asked with both bounds
    // and yields nothing when the text falls outside them.
    const std::optional<int64_t> v = decimalFromText(value, low, high);
    if (!v)
        return refuse(error, QStringLiteral("%1: \"%2\" is not a number from %3 to %4")
                                 .arg(QLatin1String(option), value)
                                 .arg(low)
                                 .arg(high));
    store(*v);
    return true;
}

bool applyListen(const QString &value, RunOptions *o, QString *error)
{
    if (!ipv4FromText(value))
        return refuse(error, QStringLiteral("--listen: \"%1\" is not an IPv4 address").arg(value));
    // The text is stored as the user typed it. When --listen is repeated, each value is applied in
    // turn, so the last one stays.
    o->listen = value;
    return true;
}

bool applyPortBase(const QString &value, RunOptions *o, QString *error)
{
    // The upper bound is 65534 because the raw-file server uses N + 1: 65534 + 1 = 65535 is still
    // a 16-bit port.
    return applyNumber(value, "--port-base", 1, 65534, error,
                       [o](int64_t v) { o->portBase = quint16(v); });
}

bool applySimCameras(const QString &value, RunOptions *o, QString *error)
{
    return applyNumber(value, "--sim-cameras", 0, 4, error,
                       [o](int64_t v) { o->simCameras = int(v); });
}

bool applyDownloadFolder(const QString &value, RunOptions *o, QString *error)
{
    if (value.isEmpty())
        return refuse(error, QStringLiteral("--download-folder needs a folder"));
    o->downloadFolder = absoluteFolder(value);
    return true;
}

bool applyVolume(const QString &value, RunOptions *o, QString *error)
{
    // The pattern takes one ASCII letter, '=', and a folder of at least one character. "D=" or
    // "DD=/x" does not match.
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z])=(.+)$"));
    const QRegularExpressionMatch m = pattern.match(value);
    if (!m.hasMatch())
        return refuse(error,
                      QStringLiteral("--volume: \"%1\" is not LETTER=FOLDER (for example D=/mnt/ssd)")
                          .arg(value));
    // The letter is upper-cased before the duplicate check, so "d=/a" followed by "D=/b" is
    // refused as the same letter.
    const QChar letter = m.captured(1).at(0).toUpper();
    for (const RecordingVolume &v : o->volumes) {
        if (v.letter == letter)
            return refuse(error, QStringLiteral("--volume: letter %1 is given twice").arg(letter));
    }
    // For example, "d=/mnt/ssd" is stored as letter 'D' with folder "/mnt/ssd"; a relative folder
    // is made absolute as in absoluteFolder.
    o->volumes.append(RecordingVolume{letter, absoluteFolder(m.captured(2))});
    return true;
}

bool applyDriver(const QString &value, RunOptions *o, QString *error)
{
    if (value.isEmpty())
        return refuse(error, QStringLiteral("--driver needs a driver library's name or path"));
    o->driverPath = value;
    return true;
}

bool applyCamera(const QString &value, RunOptions *o, QString *error)
{
    const QString name = value.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('\n')))
        return refuse(error, QStringLiteral("--camera needs a camera's address or device id"));
    if (!o->cameraNames.contains(name))
        o->cameraNames << name;
    return true;
}

bool applyImageFormat(const QString &value, RunOptions *o, QString *error)
{
    // This bounds check is written out, rather than using applyNumber, so the message can list the
    // three allowed values.
    const std::optional<int64_t> v = decimalFromText(value, 0, 2);
    if (!v)
        return refuse(error, QStringLiteral("--image-format: \"%1\" is not 0, 1 or 2").arg(value));
    o->imageFormat = int(*v);
    return true;
}

bool applyNetPerformance(const QString &value, RunOptions *o, QString *error)
{
    return applyNumber(value, "--net-performance", 0, 1000000, error,
                       [o](int64_t v) { o->netPerformance = int(v); });
}

bool applyConfig(const QString &value, RunOptions *o, QString *error)
{
    if (value.isEmpty())
        return refuse(error, QStringLiteral("--config needs a file"));
    // Only the path is recorded here. parseRunOptions reads the file before this loop runs, and an
    // empty path reaches this function and is refused.
    o->configFile = value;
    return true;
}

bool applyAllow(const QString &value, RunOptions *o, QString *error)
{
    QString reason;
    const std::optional<AllowList> given = AllowList::fromText(value, &reason);
    if (!given)
        return refuse(error, QStringLiteral("--allow: %1").arg(reason));
    // Repeated --allow adds networks up; an empty value adds none.
    QStringList networks;
    if (o->allow && !o->allow->isEmpty())
        networks << *o->allow;
    // A value that allows everyone, such as an empty one, adds no network to the list already
    // gathered.
    if (!given->allowsEveryone())
        networks << given->text();
    o->allow = AllowList::fromText(networks.join(QLatin1Char(',')))->text();
    return true;
}

// Each flag setter ignores its value and error, sets its field, and returns that same true, so a
// flag never fails.
bool setHeadless(const QString &, RunOptions *o, QString *) { return o->headless = true; }
bool setLog(const QString &, RunOptions *o, QString *) { return o->log = true; }
bool setHelp(const QString &, RunOptions *o, QString *) { return o->help = true; }
bool setVersion(const QString &, RunOptions *o, QString *) { return o->version = true; }

// Every option of arvex-remote, in the order --help lists them. To add one:
// a field in RunOptions, a row here, an Apply function above.
const QVector<OptionDef> &optionDefs()
{
    // The table is built once, on the first call. The help text for port-base takes
    // kDefaultPortBase at that moment.
    static const QVector<OptionDef> defs = {
        {{"headless"}, nullptr,
         "run both servers without windows; Ctrl-C or SIGTERM\nstops them cleanly", setHeadless},
        {{"listen"}, "ADDRESS",
         "serve on the network adapter that has this IPv4\naddress (headless default: the first "
         "adapter with an\nIPv4 address)",
         applyListen},
        {{"port-base"}, "N",
         QStringLiteral("camera server on N, raw-file server on N + 1\n(1 to 65534, default %1)")
             .arg(kDefaultPortBase),
         applyPortBase},
        {{"sim-cameras"}, "N", "cameras of the simulated driver, 0 to 4 (default 1)", applySimCameras},
        {{"download-folder"}, "DIR",
         "folder of the raw files (headless default: the\n\"recordings\" folder in the application "
         "data folder)",
         applyDownloadFolder},
        {{"volume"}, "L=DIR",
         "recording volume with drive letter L for write-to-disk\nand save-to-file; repeatable, each "
         "letter once\n(default: D = the download folder)",
         applyVolume},
        {{"driver"}, "NAME|PATH",
         "camera driver library to use instead of the simulator:\na path, or a name (\"aravis\": "
         "GigE Vision and USB3\nVision cameras) found beside the program, in its\nbuild tree or in "
         "PREFIX/lib/arvex",
         applyDriver},
        {{"camera"}, "NAME",
         "with --driver aravis: serve this camera instead of\nevery camera discovered; an IPv4 "
         "address (reached\nwithout any broadcast) or an Aravis device id;\nrepeatable",
         applyCamera},
        {{"image-format"}, "0|1|2", "0 uncompressed, 1 fast JPEG, 2 JPEG (default 0)",
         applyImageFormat},
        {{"net-performance"}, "N",
         "delay between image segments in microseconds,\n0 to 1000000 (default 4)",
         applyNetPerformance},
        {{"allow"}, "CIDR[,CIDR...]",
         "answer only clients in these IPv4 networks (a.b.c.d/n,\nor a.b.c.d for one address); "
         "repeatable. Requests from\nother addresses get no answer. Default: everyone",
         applyAllow},
        {{"log"}, nullptr, "log the servers' activity (headless: to standard\nerror)", setLog},
        {{"config"}, "FILE",
         "read options from FILE, one \"key = value\" per line;\nthe keys are the long options "
         "without \"--\"\n(port-base = 1030, volume = D=/mnt/ssd, log = yes);\noptions on the "
         "command line win",
         applyConfig, false},
        {{"help", "h"}, nullptr, "show this text", setHelp, false},
        {{"version"}, nullptr, "show the program's version", setVersion, false},
    };
    return defs;
}

// Only the first, long name is compared, so "h" is not a config key.
const OptionDef *optionDefForKey(const QString &key)
{
    for (const OptionDef &def : optionDefs()) {
        if (def.names.first() == key)
            return &def;
    }
    return nullptr;
}

// The match ignores case, so "YES" and "Off" are accepted. Any other word gives nullopt, which the
// caller reports as not yes or no.
std::optional<bool> flagValue(const QString &word)
{
    const QString w = word.toLower();
    for (const char *yes : {"yes", "true", "on", "1"}) {
        if (w == QLatin1String(yes))
            return true;
    }
    for (const char *no : {"no", "false", "off", "0"}) {
        if (w == QLatin1String(no))
            return false;
    }
    return std::nullopt;
}

// Applies the entries of the config file `path` to `options`, leaving out
// the keys the command line gives (they win). Messages start "FILE:LINE: ".
bool applyConfigFile(const QString &path, const QCommandLineParser &parser, RunOptions *options,
                     QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(error, QStringLiteral("cannot read the config file %1: %2")
                                 .arg(path, file.errorString()));
    QVector<ConfigEntry> entries;
    int badLine = 0;
    QString reason;
    // A syntax error stops the file at the line parseConfigText reports in `badLine`; none of its
    // entries are applied.
    if (!parseConfigText(QString::fromUtf8(file.readAll()), &entries, &badLine, &reason))
        return refuse(error, QStringLiteral("%1:%2: %3").arg(path).arg(badLine).arg(reason));
    for (const ConfigEntry &entry : entries) {
        // Binds the current entry's line, so every later refusal is reported as "FILE:LINE:
        // message".
        auto at = [&](const QString &message) {
            return refuse(error, QStringLiteral("%1:%2: %3").arg(path).arg(entry.line).arg(message));
        };
        const OptionDef *def = optionDefForKey(entry.key);
        // Unknown and forbidden keys are refused even when the command line sets that option,
        // because these checks run before the isSet() skip.
        if (!def)
            return at(QStringLiteral("unknown key \"%1\" (the keys are the long options of --help "
                                     "without \"--\")")
                          .arg(entry.key));
        if (!def->fileKey)
            return at(QStringLiteral("\"%1\" cannot be set in a config file").arg(entry.key));
        // The skip is per key. If the command line gives one --volume, every volume line in the
        // file is left out, so the file's list and the command line's list are never mixed.
        if (parser.isSet(entry.key))
            continue;
        if (!def->valueName) {
            // A flag key without a value counts as on. "no" only leaves the flag untouched: the
            // setters can set a flag but never clear it.
            const std::optional<bool> on = entry.value ? flagValue(*entry.value) : true;
            if (!on)
                return at(QStringLiteral("%1: \"%2\" is not yes or no").arg(entry.key, *entry.value));
            if (*on)
                def->apply(QString(), options, &reason);
            continue;
        }
        if (!entry.value)
            return at(QStringLiteral("%1 needs a value (%1 = %2)")
                          .arg(entry.key, QLatin1String(def->valueName)));
        // Values from the file go through the same Apply function as on the command line, so
        // bounds and formats match. The reason is then given the file's line number.
        if (!def->apply(*entry.value, options, &reason))
            return at(reason);
    }
    return true;
}

QString dashed(const QString &name)
{
    // A one-character name gets one dash ("-h"); any longer name gets two ("--help").
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The parser's complaint in the style of the other messages, naming the
// option the way it was typed.
QString parserError(const QCommandLineParser &parser)
{
    // An unknown option is reported under our own wording. Any other complaint from the parser
    // loses its trailing period and gets a lower-case first letter, so it reads like the other
    // messages.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option %1 (see --help)").arg(dashed(unknown.first()));
    QString text = parser.errorText();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return QStringLiteral("%1 (see --help)").arg(text);
}

// "  --listen ADDRESS        serve on ...": the names and value in a column
// of 24, the help lines beside it.
QString helpRow(const OptionDef &def)
{
    QStringList names;
    for (const QString &name : def.names)
        names << dashed(name);
    QString left = names.join(QStringLiteral(", "));
    if (def.valueName)
        left += QLatin1Char(' ') + QLatin1String(def.valueName);
    // 26 is the width of the two-space margin plus the 23-character name column plus one space, so
    // follow-on help lines line up under the first one.
    const QString indent(26, QLatin1Char(' '));
    QString row = QStringLiteral("  ") + left.leftJustified(23) + QLatin1Char(' ');
    // Names too long for the column push the help text onto its own line at the same indent,
    // rather than shifting it right.
    if (left.size() > 23)
        row += QLatin1Char('\n') + indent;
    row += QString(def.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
    return row + QLatin1Char('\n');
}

}  // namespace

bool parseRunOptions(const QStringList &arguments, RunOptions *options, QString *error)
{
    QString message;
    QCommandLineParser parser;
    for (const OptionDef &def : optionDefs()) {
        // Every option is registered from the table, so the parser, the config keys and --help
        // always list the same options.
        parser.addOption(def.valueName ? QCommandLineOption(def.names, QString(),
                                                            QLatin1String(def.valueName))
                                       : QCommandLineOption(def.names));
    }
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // QCommandLineParser::parse() checks for unknown options and missing values before any value
    // is applied.
    if (!parser.parse(arguments))
        return fail(parserError(parser));
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1 (see --help)")
                        .arg(parser.positionalArguments().first()));

    // Results build up in a fresh RunOptions that is copied out only on success, so a failure
    // leaves the caller's `options` unchanged.
    RunOptions result;
    const QStringList configFiles = parser.values(QStringLiteral("config"));
    if (configFiles.size() > 1)
        return fail(QStringLiteral("--config is given twice"));
    // The config file is applied before the command-line values. Keys the command line sets are
    // skipped there, so command-line values win without being applied twice.
    if (!configFiles.isEmpty() && !configFiles.first().isEmpty()
        && !applyConfigFile(configFiles.first(), parser, &result, &message))
        return fail(message);
    for (const OptionDef &def : optionDefs()) {
        const QString name = def.names.first();
        if (!def.valueName) {
            // A flag left off the command line is not reset here, so a flag turned on by the
            // config file stays on.
            if (parser.isSet(name))
                def.apply(QString(), &result, &message);
            continue;
        }
        // Repeated values are applied in command-line order: a later value replaces an earlier one
        // for single options, and adds up for volume, camera and allow.
        for (const QString &value : parser.values(name)) {
            if (!def.apply(value, &result, &message))
                return fail(message);
        }
    }
    *options = result;
    return true;
}

QString runOptionsHelp()
{
    QString options;
    for (const OptionDef &def : optionDefs())
        options += helpRow(def);
    // The option rows come from helpRow, between a fixed header and a fixed footer on exit
    // behaviour.
    return QStringLiteral(
               "Usage: arvex-remote [OPTIONS]\n"
               "Serves the cameras of this PC over UDP: the camera server on the port base,\n"
               "the raw-file server (recordings on disk) on the port base + 1.\n"
               "\n"
               "Options (they apply to this run only and are never saved):\n")
        + options
        + QStringLiteral(
               "\n"
               "Without --headless the windowed program starts when it is built in and a\n"
               "display is available; otherwise the servers run headless.\n"
               "\n"
               "Exit status: 0 after a clean stop (and after --help or --version), 1 when a\n"
               "server could not start (for example its port is taken), 2 for a bad option\n"
               "or value (also in the config file), a driver that does not load or an\n"
               "address that no adapter has.\n");
}

QString runOptionsVersion()
{
    return QStringLiteral("arvex-remote %1\n").arg(QLatin1String(kApplicationVersion));
}
