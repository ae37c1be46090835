/*
 * Works out which embedded engine plug-in the client library would load for a local path, from the
 * client's version and its plug-in folder. It checks whether that plug-in's library is on disk and
 * whether the plug-in manager can actually load it. The missing-engine reason and remedy texts are
 * built from those two checks.
 */
#include "platform/EmbeddedEngine.h"

#include "platform/FbClient.h"

#include <QDir>
#include <QFileInfo>

namespace fb {

using namespace Firebird;

EmbeddedEngine EmbeddedEngine::forClient() {
    // The major version is taken from the bits above the low byte and the minor from the low byte:
    // for example 0x0400 gives 4 and 0, so series "4.0".
    const unsigned version = util()->getClientVersion();
    return forVersion(static_cast<int>(version >> 8), static_cast<int>(version & 0xff),
                      QString::fromLocal8Bit(master()->getConfigManager()->getDirectory(
                          Firebird::IConfigManager::DIR_PLUGINS)));
}

EmbeddedEngine EmbeddedEngine::forVersion(int major, int minor, const QString& pluginFolder) {
    EmbeddedEngine e;
    e.major_ = major;
    e.minor_ = minor;
    // The engine's plug-in is named after its on-disk structure: 12 for 3.0, 13 from 4.0 on.
    e.provider_ = major <= 3 ? QStringLiteral("Engine12") : QStringLiteral("Engine13");
    e.pluginFolder_ = pluginFolder;
    return e;
}

QString EmbeddedEngine::library() const {
    // The file is the provider's name wrapped as lib<name>.so inside the plug-in folder, such as
    // libEngine13.so.
    return QDir(pluginFolder_).filePath(QStringLiteral("lib%1.so").arg(provider_));
}

bool EmbeddedEngine::installed() const {
    return QFileInfo(library()).isFile();
}

bool EmbeddedEngine::loadable() const {
    // What the attach itself does: ask the plug-in manager for the provider by name.
    Status st;
    IPluginManager* plugins = master()->getPluginManager();
    // A null set means the manager could not even list the provider, so it counts as not loadable.
    IPluginSet* set = plugins->getPlugins(st.get(), IPluginManager::TYPE_PROVIDER,
                                          provider_.toUtf8().constData(), nullptr);
    if (!set)
        return false;
    // getPlugin is only called when the status is still clean. The plugin is released at once
    // because only whether it loaded matters.
    IPluginBase* plugin = st.failed() ? nullptr : set->getPlugin(st.get());
    const bool loaded = plugin != nullptr && !st.failed();
    if (plugin)
        plugins->releasePlugin(plugin);
    set->release();
    return loaded;
}

QString EmbeddedEngine::missingReason() const {
    return QStringLiteral("Il motore embedded di Firebird %1 (%2), che apre i database locali, %3")
        .arg(series(), provider_,
             installed() ? QStringLiteral("non si può caricare (%1)").arg(library())
                         : QStringLiteral("non è installato"));
}

QString EmbeddedEngine::missingRemedy() const {
    return QStringLiteral("installare il pacchetto %1 (sudo apt install %1), oppure indicare un "
                          "server Firebird nel file dei parametri")
        .arg(package());
}

} // namespace fb
