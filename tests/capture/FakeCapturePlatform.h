#pragma once

#include "capture/CapturePlatform.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

// Injected desktop for the capture logic: events are pushed by the test, time is set by hand.
struct FakeInput : GlobalInput {
    bool running = false;
    bool startResult = true;
    int starts = 0;
    bool start() override {
        ++starts;
        running = startResult;
        return running;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    QString lastError() const override {
        return startResult ? QString() : QStringLiteral("refused");
    }

    void mouse(GlobalMouseEvent::Kind kind, QPointF at, bool own = false) {
        if (running && onMouse)
            onMouse(GlobalMouseEvent{kind, at, own, {}});
    }
    void modifiers(ModifierKeys keys) {
        if (running && onModifiersChanged)
            onModifiersChanged(keys);
    }
    void otherKey() {
        if (running && onOtherKeyPressed)
            onOtherKeyPressed();
    }
};

// Answers at once, unless `holding`: then readings wait in `held` until the test answers them.
struct FakeText : SelectedTextSource {
    std::optional<QString> selection;
    std::optional<QString> copied;
    int selectionReads = 0;
    int copies = 0;
    bool holding = false;
    QList<Handler> held;
    void readSelectedText(const ApplicationIdentity&, Handler done) override {
        ++selectionReads;
        answer(std::move(done), selection);
    }
    void copySelectedText(Handler done) override {
        ++copies;
        answer(std::move(done), copied);
    }
    void answer(Handler done, const std::optional<QString>& text) {
        if (holding)
            held.append(std::move(done));
        else
            done(text);
    }
};

struct FakeApps : FrontmostApplicationSource {
    std::optional<ApplicationIdentity> app;
    int lookups = 0;
    std::optional<ApplicationIdentity> frontmostApplication() override {
        ++lookups;
        return app;
    }

    void set(const QString& wmClass, bool own = false) {
        app = ApplicationIdentity{wmClass.toLower(), wmClass, 4242, own};
    }
};

// Answers at once; after `delayMs` when that is set, and then, like the desktop's bridge, one
// reading at a time: a reading asked while another is under way gets nothing. With `holding`,
// readings wait in `held` until the test answers them.
struct FakeFiles : FileManagerBridge {
    std::optional<QStringList> paths;
    int reads = 0;
    int delayMs = -1;
    bool reading = false;
    bool holding = false;
    QList<Handler> held;
    QObject context;
    void readSelectedPaths(Handler done) override {
        ++reads;
        if (holding) {
            held.append(std::move(done));
        } else if (delayMs < 0) {
            done(paths);
        } else if (reading) {
            QTimer::singleShot(0, &context, [done = std::move(done)] { done(std::nullopt); });
        } else {
            reading = true;
            QTimer::singleShot(delayMs, &context, [this, done = std::move(done)] {
                reading = false;
                done(paths);
            });
        }
    }
};

struct FakeHotkeys : HotkeyRegistrar {
    struct Grab {
        quint32 keysym;
        ModifierKeys modifiers;
        int status = 0;
        LayoutSwitch layoutSwitch = {};
    };
    QHash<quint32, Grab> grabs;
    int nextStatus = 0;
    LayoutSwitch nextLayoutSwitch;
    int grabCalls = 0;
    int retries = 0;
    // Whether the combinations another client held are free when tried again.
    bool takenAreFree = false;
    int grab(quint32 id, quint32 keysym, ModifierKeys modifiers) override {
        ++grabCalls;
        // A combination without a key, or taken now, is kept, waiting to be grabbed.
        if (!isHeld(nextStatus))
            return nextStatus;
        grabs.insert(id,
                     Grab{keysym, modifiers, nextStatus,
                          nextStatus == layoutSwitchStatus ? nextLayoutSwitch : LayoutSwitch{}});
        return nextStatus;
    }
    void ungrab(quint32 id) override { grabs.remove(id); }
    LayoutSwitch layoutSwitch(quint32 id) const override { return grabs.value(id).layoutSwitch; }
    void retryTaken() override {
        ++retries;
        QList<quint32> freed;
        for (auto it = grabs.begin(); it != grabs.end(); ++it) {
            if (it->status == takenStatus && takenAreFree) {
                it->status = 0;
                freed.append(it.key());
            }
        }
        for (const quint32 id : freed) {
            if (onRegrabbed)
                onRegrabbed(id, 0);
        }
    }
    void press(quint32 id) {
        if (grabs.contains(id) && grabs[id].status != takenStatus && onPressed)
            onPressed(id);
    }
};

struct FakeDesktop {
    std::shared_ptr<FakeInput> input = std::make_shared<FakeInput>();
    std::shared_ptr<FakeText> text = std::make_shared<FakeText>();
    std::shared_ptr<FakeApps> apps = std::make_shared<FakeApps>();
    std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
    std::shared_ptr<FakeHotkeys> hotkeys = std::make_shared<FakeHotkeys>();
    bool signedIn = true;
    CaptureAvailability availability{true, {}};
    qint64 now = 1000;
    QPointF mouse{300, 400};

    CapturePlatform platform() {
        CapturePlatform p;
        p.input = input;
        p.text = text;
        p.apps = apps;
        p.files = files;
        p.hotkeys = hotkeys;
        p.isSignedIn = [this] { return signedIn; };
        p.availability = [this] { return availability; };
        p.nowMs = [this] { return now; };
        p.mouseLocation = [this] { return mouse; };
        // Key code n stands for key symbol 0x1000 + n.
        p.keysymForKeyCode = [](int code) -> std::optional<quint32> {
            return code == 999 ? std::nullopt : std::optional<quint32>(0x1000 + code);
        };
        return p;
    }
};
