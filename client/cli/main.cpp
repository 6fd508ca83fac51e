// arvex-client: the command-line client of the Arvex remote-control protocol.
#include "clientcli.h"

#include <QCoreApplication>

// A bad command line is reported on stderr and ends with ExitUsage before --help or --version is
// looked at.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    ClientInvocation invocation;
    QString error;
    if (!parseClientArguments(QCoreApplication::arguments(), &invocation, &error)) {
        err << "arvex-client: " << error << "\n";
        return ExitUsage;
    }
    if (invocation.help) {
        out << clientHelp();
        return ExitOk;
    }
    if (invocation.version) {
        out << clientVersion();
        return ExitOk;
    }
    // Only a valid invocation that asks for neither help nor version reaches runClient.
    return runClient(invocation, out, err);
}
