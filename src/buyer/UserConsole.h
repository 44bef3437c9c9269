#pragma once

#include "app/AppContext.h"

#include <QMainWindow>

namespace vq {

// The buyer's console. Closing it ends the program.
class UserConsole final : public QMainWindow
{
    Q_OBJECT
public:
    explicit UserConsole(const AppContext &context, QWidget *parent = nullptr);

private:
    AppContext m_context;
};

} // namespace vq
