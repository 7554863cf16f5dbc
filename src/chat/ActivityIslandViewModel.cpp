#include "chat/ActivityIslandViewModel.h"

ActivityIslandViewModel::ActivityIslandViewModel(QObject* parent) : QObject(parent) {}

void ActivityIslandViewModel::setTitle(const QString& title) {
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged(title);
}

void ActivityIslandViewModel::setDetail(const QString& detail) {
    if (m_detail == detail)
        return;
    m_detail = detail;
    emit detailChanged(detail);
}

void ActivityIslandViewModel::setVisible(bool visible) {
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged(visible);
}
