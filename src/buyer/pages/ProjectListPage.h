#pragma once

#include <QWidget>

namespace vq {

// Page "项目列表" of the buyer console: the project catalogue: search, favourites and paging.
class ProjectListPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ProjectListPage(QWidget *parent = nullptr);
};

} // namespace vq
