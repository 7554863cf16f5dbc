#pragma once

#include <QObject>
#include <QString>

// What the activity island shows: the tool line and the status line, written by the owner before
// it shows the island, and whether the pill is drawn, written by the island's window controller.
// Main thread only.
class ActivityIslandViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    explicit ActivityIslandViewModel(QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString detail() const { return m_detail; }
    bool isVisible() const { return m_isVisible; }

    void setTitle(const QString& title);
    void setDetail(const QString& detail);

signals:
    void titleChanged(const QString& title);
    void detailChanged(const QString& detail);
    void isVisibleChanged(bool isVisible);

private:
    friend class ActivityIslandWindowController;
    void setVisible(bool visible);

    QString m_title;
    QString m_detail;
    bool m_isVisible = false;
};
