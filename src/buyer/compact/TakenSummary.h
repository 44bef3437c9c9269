#pragma once

#include "buyer/TakenNumberModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <vector>

namespace vq {

// What the buyer's glance surfaces (the compact window, the tray) read of the taken numbers:
// how many wait, which code arrived last, and which codes are new (not yet copied from them).
// It only watches the receive page's list; it asks the platform nothing.
class TakenSummary final : public QObject
{
    Q_OBJECT
public:
    struct Code
    {
        quint64 serial = 0; // 0: no code
        QString phone;
        QString code;
        QString project;
    };

    explicit TakenSummary(TakenNumberModel *model, QObject *parent = nullptr);

    int waitingCount() const;
    // The code that arrived last among the rows still listed; rows brought back with their
    // code after a restart count in list order, before any that arrived since.
    Code newestCode() const;

    bool isFresh(quint64 serial) const { return m_fresh.contains(serial); }
    // The code of the row has been copied: it is no longer shown as new.
    void markSeen(quint64 serial);

    // The tray's tooltip: how many numbers wait and the newest code.
    QString toolTipText() const;

signals:
    // The waiting count or the newest code may have changed.
    void changed();
    void freshChanged(quint64 serial);

private:
    void onCodeArrived(quint64 serial);
    void update();

    QPointer<TakenNumberModel> m_model;
    std::vector<quint64> m_arrivals; // serials in the order their codes came
    QSet<quint64> m_fresh;
    QString m_lastText;
};

} // namespace vq
