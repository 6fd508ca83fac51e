// The stored settings: reading, writing, the adapter check and the rule
// that keeps command-line overrides out of the store.
#include "settings.h"

#include <QSettings>

namespace {

// Every key sits in the "Settings" group of the QSettings store passed in.
const char kKeyNetAdapter[] = "Settings/NetAdapter";
const char kKeyNetPerformance[] = "Settings/NetPerformance";
const char kKeyImageFormat[] = "Settings/ImageFormat";
const char kKeyFirstTime[] = "Settings/FirstTime";
const char kKeyDownloadFolder[] = "Settings/DownloadFolder";
// The --allow option's value, in the same form.
const char kKeyAllow[] = "Settings/Allow";

template <typename T>
T keepUnlessOverridden(const T &loaded, const std::optional<T> &override, const T &current)
{
    // For example, with loaded 4 and --net-performance 10: a current value of 10 is the override
    // and saves 4, while a current value of 20, changed during the run, saves 20.
    return override && current == *override ? loaded : current;
}

}  // namespace

bool StoredSettings::operator==(const StoredSettings &other) const
{
    // Compares all six stored fields, firstTime included.
    return netAdapter == other.netAdapter && netPerformance == other.netPerformance
        && imageFormat == other.imageFormat && firstTime == other.firstTime
        && downloadFolder == other.downloadFolder && allow == other.allow;
}

QString settingsOrganization()
{
    return QStringLiteral("Korvane");
}

QString settingsApplication()
{
    return QStringLiteral("RemoteCamera");
}

// Missing keys read as an empty adapter, net performance 4, image format 0, firstTime true, and an
// empty download folder and allow list.
StoredSettings readStoredSettings(QSettings &store)
{
    StoredSettings values;
    values.netAdapter = store.value(kKeyNetAdapter, QString()).toString();
    values.netPerformance = store.value(kKeyNetPerformance, 4).toInt();
    values.imageFormat = store.value(kKeyImageFormat, 0).toInt();
    values.firstTime = store.value(kKeyFirstTime, true).toBool();
    values.downloadFolder = store.value(kKeyDownloadFolder, QString()).toString();
    values.allow = store.value(kKeyAllow, QString()).toString();
    return values;
}

void writeStoredSettings(QSettings &store, const StoredSettings &values)
{
    store.setValue(kKeyNetAdapter, values.netAdapter);
    store.setValue(kKeyNetPerformance, values.netPerformance);
    store.setValue(kKeyImageFormat, values.imageFormat);
    store.setValue(kKeyFirstTime, values.firstTime);
    store.setValue(kKeyDownloadFolder, values.downloadFolder);
    store.setValue(kKeyAllow, values.allow);
}

QString checkedAdapterName(const QString &stored, const AdapterInfo *list, int count)
{
    // A stored name that matches a listed adapter is kept as it is.
    for (int i = 0; i < count; ++i) {
        if (stored == QLatin1String(list[i].name))
            return stored;
    }
    // Otherwise the first adapter with an IPv4 address is taken. When none has one, or the list is
    // empty, the stored name comes back unchanged.
    for (int i = 0; i < count; ++i) {
        if (list[i].ipAddress != 0)
            return QString::fromLatin1(list[i].name);
    }
    return stored;
}

StoredSettings applyOverrides(const StoredSettings &loaded, const SettingsOverrides &overrides)
{
    // firstTime has no override, so it always keeps its loaded value.
    StoredSettings run = loaded;
    if (overrides.netAdapter)
        run.netAdapter = *overrides.netAdapter;
    if (overrides.netPerformance)
        run.netPerformance = *overrides.netPerformance;
    if (overrides.imageFormat)
        run.imageFormat = *overrides.imageFormat;
    if (overrides.downloadFolder)
        run.downloadFolder = *overrides.downloadFolder;
    if (overrides.allow)
        run.allow = *overrides.allow;
    return run;
}

StoredSettings settingsToSave(const StoredSettings &loaded, const SettingsOverrides &overrides,
                              const StoredSettings &current)
{
    // Fields without an override, such as firstTime, are saved from `current` as they are.
    StoredSettings save = current;
    save.netAdapter = keepUnlessOverridden(loaded.netAdapter, overrides.netAdapter,
                                           current.netAdapter);
    save.netPerformance = keepUnlessOverridden(loaded.netPerformance, overrides.netPerformance,
                                               current.netPerformance);
    save.imageFormat = keepUnlessOverridden(loaded.imageFormat, overrides.imageFormat,
                                            current.imageFormat);
    save.downloadFolder = keepUnlessOverridden(loaded.downloadFolder, overrides.downloadFolder,
                                               current.downloadFolder);
    // The allow list follows the same rule as the other fields: a list still equal to --allow
    // keeps the stored one.
    save.allow = keepUnlessOverridden(loaded.allow, overrides.allow, current.allow);
    return save;
}
