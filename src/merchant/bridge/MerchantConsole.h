#pragma once

#include "app/AppContext.h"

#include <QMainWindow>

namespace vq {

// The merchant's console. Closing it ends the program.
class MerchantConsole final : public QMainWindow
{
    Q_OBJECT
public:
    explicit MerchantConsole(const AppContext &context, QWidget *parent = nullptr);

private:
    AppContext m_context;
};

} // namespace vq
