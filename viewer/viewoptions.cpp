// arvex-viewer's options: parsed, checked, and the help text written from
// the same table.
#include "viewoptions.h"

#include <arvex/client.h>

#include <QCommandLineParser>

namespace {

// A whole decimal number in low..high, nothing else around it.
std::optional<int> numberIn(const QString &text, int low, int high)
{
    // Nine digits at most keeps toInt within int: the largest such text, 999999999, fits, so the
    // range test below sees the true value.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    // isDigit also accepts non-ASCII digits, all of which lie above '9', so the pair admits only
    // 0-9; signs, spaces and "0x" prefixes fail here, e.g. "+5" or " 5".
    for (const QChar c : text)
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    // Cannot fail after the checks above; leading zeros are accepted, "007" gives 7.
    const int v = text.toInt();
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

}  // namespace

// Checks run in a fixed order and the first failure returns: parse errors, stray positionals,
// help, version, then each value, then how the options combine, so an unknown option beside --help
// still yields Error.
ParsedOptions parseViewerOptions(const QStringList &arguments)
{
    // Used only to show the library's default in the help text; an unset --port-base leaves
    // portBase at 0.
    const int defaultBase = arvex::SessionOptions{}.portBase;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A viewer for the cameras and raw files of an Arvex server: live images, display\n"
        "levels, settings, memory recordings, write-to-disk, PNG files."));
    const QCommandLineOption help({"h", "help"}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("The server's IPv4 address or name; the window "
                                                    "connects at start and discovers."),
                                     QStringLiteral("ADDRESS"));
    // Raw files use the next port up, which is why the accepted range ends at 65534: base + 1
    // stays at most 65535.
    const QCommandLineOption portBase(
        QStringLiteral("port-base"),
        QStringLiteral("The camera server's port (default %1); raw files on the next.").arg(defaultBase),
        QStringLiteral("N"));
    const QCommandLineOption raw(QStringLiteral("raw"),
                                 QStringLiteral("Open raw file N (its number in the raw-file list) "
                                                "and show its first frame."),
                                 QStringLiteral("N"));
    const QCommandLineOption live(QStringLiteral("live"),
                                  QStringLiteral("Open the camera (or with --raw the raw file) and "
                                                 "start the live view."));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Grab the window to FILE (PNG) once --after-frames frames have been shown, "
                       "then quit with status 0; status 1 with the reason when they do not come "
                       "within --screenshot-wait seconds. Needs --live or --raw."),
        QStringLiteral("FILE"));
    const QCommandLineOption after(QStringLiteral("after-frames"),
                                   QStringLiteral("Frames to show before the screenshot (default 1)."),
                                   QStringLiteral("N"));
    const QCommandLineOption wait(QStringLiteral("screenshot-wait"),
                                  QStringLiteral("Seconds to wait for those frames (default 30)."),
                                  QStringLiteral("S"));
    // Help and version are ordinary options here, so the caller receives their text as an outcome
    // and decides what to print.
    parser.addOptions({help, version, address, portBase, raw, live, screenshot, after, wait});

    ParsedOptions parsed;
    // Captures parsed by reference, marks it Error and returns it by value, so every check can end
    // with return fail(...).
    auto fail = [&parsed](const QString &why) {
        parsed.outcome = ParsedOptions::Outcome::Error;
        parsed.text = why;
        return parsed;
    };
    // parse reports unknown options and missing values as text; the program is not ended.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    // Help is checked before version, so with both given the help wins.
    if (parser.isSet(help)) {
        parsed.outcome = ParsedOptions::Outcome::Help;
        parsed.text = parser.helpText();
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.outcome = ParsedOptions::Outcome::Version;
        parsed.text = QStringLiteral("arvex-viewer %1").arg(QString::fromLatin1(arvex::version()));
        return parsed;
    }
    ViewerOptions &o = parsed.options;
    if (parser.isSet(address)) {
        // Trimmed first, so an address of only spaces counts as empty and fails.
        o.address = parser.value(address).trimmed();
        if (o.address.isEmpty())
            return fail(QStringLiteral("--address: empty"));
    }
    if (parser.isSet(portBase)) {
        const auto v = numberIn(parser.value(portBase), 1, 65534);
        if (!v)
            return fail(QStringLiteral("--port-base: %1 is not a port from 1 to 65534")
                            .arg(parser.value(portBase)));
        o.portBase = quint16(*v);
    }
    if (parser.isSet(raw)) {
        // Zero is a valid raw-file number; rawFile is optional, so presence, not the value,
        // records that it was given.
        const auto v = numberIn(parser.value(raw), 0, 65535);
        if (!v)
            return fail(QStringLiteral("--raw: %1 is not a raw-file number from 0 to 65535")
                            .arg(parser.value(raw)));
        o.rawFile = *v;
    }
    o.live = parser.isSet(live);
    // Values of --after-frames and --screenshot-wait are checked before the combination rule, so a
    // bad number is reported even without --screenshot.
    if (parser.isSet(after)) {
        const auto v = numberIn(parser.value(after), 1, 1000000);
        if (!v)
            return fail(QStringLiteral("--after-frames: %1 is not a number from 1 to 1000000")
                            .arg(parser.value(after)));
        o.afterFrames = *v;
    }
    if (parser.isSet(wait)) {
        const auto v = numberIn(parser.value(wait), 1, 86400);
        if (!v)
            return fail(QStringLiteral("--screenshot-wait: %1 is not a number of seconds from 1 to 86400")
                            .arg(parser.value(wait)));
        o.screenshotSeconds = *v;
    }
    if (parser.isSet(screenshot)) {
        o.screenshot = parser.value(screenshot);
        if (o.screenshot.isEmpty())
            return fail(QStringLiteral("--screenshot: no file named"));
        // Tests whether rawFile holds a value, so --raw 0 satisfies this check.
        if (!o.live && !o.rawFile)
            return fail(QStringLiteral("--screenshot needs --live or --raw N: without them no frame is shown"));
    } else if (parser.isSet(after) || parser.isSet(wait)) {
        return fail(QStringLiteral("--after-frames and --screenshot-wait go with --screenshot"));
    }
    return parsed;
}
