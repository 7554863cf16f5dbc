#include "platform/linux/DescriptorLimit.h"

#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// tovix raises its soft limit on open descriptors to the hard one, as browsers do: a desktop's
// 1,024 is soon used up by a burst of connections.
class DescriptorLimitTest : public QObject {
    Q_OBJECT
private slots:
    void raisesTheSoftLimitToTheHardOne() {
        // In a child of its own, so that the test's own limits stay as they are.
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit low{64, 512};
            if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
                ::_exit(2);
            const unsigned long long raised = DescriptorLimit::raiseToHardLimit();
            rlimit now{};
            ::getrlimit(RLIMIT_NOFILE, &now);
            ::_exit(raised == 512 && now.rlim_cur == 512 && now.rlim_max == 512 ? 0 : 1);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

QTEST_GUILESS_MAIN(DescriptorLimitTest)
#include "DescriptorLimitTest.moc"
