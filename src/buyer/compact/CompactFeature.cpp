/*
 * Wires the compact window and the tray into the receive page. The constructor makes one
 * TakenSummary, which the tray and every window share, puts the window's button and the tray's
 * option on the page, and routes the tray's requests. The window is made only when first opened,
 * and its place is kept in m_geometry. That value is read once from the settings and written back
 * only when it changes. closeToTray asks the tray to hide the console, except while a quit from
 * the tray is being passed on.
 */
#include "buyer/compact/CompactFeature.h"

#include "buyer/ReceivePage.h"
#include "buyer/compact/BuyerTray.h"
#include "buyer/compact/CompactWindow.h"
#include "buyer/compact/TakenSummary.h"
#include "session/SettingsStore.h"
#include "ui/NamedControls.h"

#include <QPushButton>
#include <QWidget>

namespace vq {

// The summary is made before the tray, which takes it, because members are initialised in the
// order they are declared.
CompactFeature::CompactFeature(
    const AppContext &context, QWidget *console, ReceivePage *page, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_page(page)
    , m_summary(new TakenSummary(page->model(), this))
    , m_tray(new BuyerTray(context, console, page, m_summary, this))
{
    m_openButton = namedButton(page, QStringLiteral("取码小窗按钮"), CompactWindow::kName);
    m_openButton->setToolTip(QStringLiteral("打开置顶的取码小窗：在浏览器旁看号码和验证码，单击即复制"));
    page->addNearAcquire(m_openButton);
    page->addOption(m_tray->option());
    connect(m_openButton, &QPushButton::clicked, this, &CompactFeature::openWindow);
    // A code copied on the page is no longer new in the window and the tray either.
    connect(page, &ReceivePage::codeCopied, m_summary, &TakenSummary::markSeen);
    connect(m_tray, &BuyerTray::compactWindowRequested, this, &CompactFeature::openWindow);
    // m_quitting is true only while quitRequested's handlers run. A closeToTray called from inside
    // them returns false, so the console really closes.
    connect(m_tray, &BuyerTray::quitRequested, this, [this] {
        // Past the tray: the console's own close (and its question) decides.
        m_quitting = true;
        emit quitRequested();
        m_quitting = false;
    });
    if (m_context.settings) {
        m_context.settings->read(
            settings::compactSection, settings::compactGeometryKey, this, [this](const QString &value) {
                // A place kept before the stored value is read back stays. The older stored text
                // never overwrites a newer one.
                if (m_geometry.isEmpty())
                    m_geometry = value;
            });
    }
}

CompactFeature::~CompactFeature()
{
    // The window is not a child of the console: it goes with it, its place kept.
    if (m_window) {
        // A hidden window already sent its place through geometryToKeep, so only a visible one is
        // read here.
        if (m_window->isVisible())
            keepGeometry(CompactWindow::geometryText(m_window->geometry()));
        // Deleted by hand because openWindow creates it without a parent.
        delete m_window;
    }
}

CompactWindow *CompactFeature::openWindow()
{
    // m_window is a QPointer, so a window deleted elsewhere reads as null here and a new one is
    // made.
    if (!m_window) {
        m_window = new CompactWindow(m_context, m_page, m_summary);
        connect(m_window, &CompactWindow::geometryToKeep, this, &CompactFeature::keepGeometry);
        m_window->placeFrom(m_geometry);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->setFocus();
    return m_window;
}

bool CompactFeature::closeToTray()
{
    // With && a quit never reaches hideOnClose, so the console is not hidden and no hint is shown.
    return !m_quitting && m_tray->hideOnClose();
}

void CompactFeature::keepGeometry(const QString &text)
{
    // Writes the settings only on a real change. Hiding twice at the same place writes once.
    if (text == m_geometry)
        return;
    m_geometry = text;
    if (m_context.settings)
        m_context.settings->write(settings::compactSection, settings::compactGeometryKey, text);
}

} // namespace vq
