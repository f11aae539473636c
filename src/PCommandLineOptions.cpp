/*
 * Walks the argument list once, left to right, and changes just the fields that a recognised
 * argument stands for, so the record's initial values hold for whatever is not mentioned. An
 * option with a value takes the argument after it by moving the loop index on, and that argument
 * is then not looked at as an option itself.
 */
#include "PCommandLineOptions.h"

void parseCommandLine(const QStringList &arguments, PCommandLineOptions &options)
{
    const qsizetype count = arguments.size();
    for (qsizetype i = 1; i < count; ++i) {
        const QString &arg = arguments.at(i);
        const bool hasValue = i + 1 < count;

        if (arg == QLatin1String("-V")) {
            options.verbose = true;
        } else if (arg == QLatin1String("-psn")) {
        } else if (arg == QLatin1String("-nosplash")) {
            options.showSplash = false;
        } else if (arg == QLatin1String("-test1")) {
            options.testMode = 1;
        } else if (arg == QLatin1String("-render")) {
            options.render = true;
        } else if (arg == QLatin1String("-retain")) {
            options.retain = true;
        } else if (arg == QLatin1String("-nomerge")) {
            options.merge = false;
        } else if (arg == QLatin1String("-remove")) {
            options.removeAfterRender = true;
        } else if (arg == QLatin1String("-stereo")) {
            options.stereo = true;
        } else if (arg == QLatin1String("-server")) {
            // A server run is a render run too, so both flags are set and code that asks for
            // render alone sees it.
            options.render = true;
            options.server = true;
        } else if (arg == QLatin1String("-dummy")) {
        } else if (arg == QLatin1String("-import")) {
            // As the last argument the option has no value: the request is off and importFile
            // keeps what it had.
            options.importRequested = hasValue;
            if (hasValue)
                options.importFile = arguments.at(++i);
        } else if (arg == QLatin1String("-import2")) {
            options.import2Requested = hasValue;
            if (hasValue)
                options.importFile = arguments.at(++i);
        } else if (arg == QLatin1String("-importuri")) {
            options.importUriRequested = hasValue;
            if (hasValue)
                options.importFile = arguments.at(++i);
        } else if (arg == QLatin1String("-materialtemplate")) {
            if (hasValue)
                options.materialTemplate = arguments.at(++i);
            else
                options.materialTemplate.clear();
        } else if (arg == QLatin1String("-T") || arg == QLatin1String("-threads")) {
            if (hasValue)
                options.threads = arguments.at(++i).toInt(); // 0 when not a number
        } else if (arg == QLatin1String("-linkport")) {
            if (hasValue)
                options.linkPort = arguments.at(++i).toInt();
        } else if (!arg.startsWith('-')) {
            // The last bare argument wins: "a.bip b.bip" leaves b.bip in file.
            options.file = arg;
            options.noFile = false;
        }
        // Any other argument beginning with "-" is ignored.
    }

    // "-import2" imports parts into an empty scene: no scene file is opened.
    if (options.import2Requested) {
        // Done after the loop, so it holds whether the scene file stood before or after
        // "-import2".
        options.file.clear();
        options.noFile = true;
    }
}
