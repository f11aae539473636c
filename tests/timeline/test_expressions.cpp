// Expressions in numeric fields: classification, values, the validator's states and the
// text that fixup leaves, under a decimal-point and a decimal-comma locale.
#include "timeline/PExpr.h"
#include "timeline/PValidator.h"

#include <QtTest>

#include <cmath>

namespace {
// These three numbers are compared directly with the int that evaluateExpression returns, so they
// have to change together with its return values.
constexpr int Expression = 0;
constexpr int PlainNumber = 1;
constexpr int NotValid = 2;

// A row written with "." decimals, as the decimal-comma locale would have it typed.
QString inLocale(QString text, const QString &locale)
{
    // Under de_DE the point groups thousands, so a row written as "0.5*2" is tested as "0,5*2".
    // Other locale names leave the text as it is.
    if (locale == QLatin1String("de_DE"))
        text.replace(u'.', u',');
    return text;
}
} // namespace

// Each _data slot builds a table, and QtTest runs the slot of the same name once per row. The
// default locale is the state that the rows share: evaluate and localeNumbers set it before
// parsing, and cleanup puts it back.
class TestExpressions : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after each data row, also when a check has ended the row early. The tokens
    // slot reads "1.5" without choosing a locale, so a decimal-comma locale must not be left
    // behind.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void evaluate_data();
    void evaluate();
    void localeNumbers_data();
    void localeNumbers();
    void tokens();
    void deepNesting_data();
    void deepNesting();
};

void TestExpressions::evaluate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("value");
    // What fixup leaves for an expression; empty for the others, which it must not touch.
    QTest::addColumn<QString>("fixed");

    // For NotValid rows the value is a filler that evaluate does not read.
    struct Row {
        const char *name;
        const char *text;
        int result;
        double value;
        const char *fixed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The expected values pin the grouping: 2^3^2 is (2^3)^2 = 64 and not 2^9 = 512, and -2^2 is
    // (-2)^2 = 4 and not -4. A leading minus or enclosing parentheses can still give PlainNumber,
    // as "-(1+2)" does, and such text has to survive fixup.
    const Row rows[] = {
        {"precedence", "2+3*4", Expression, 14, "14"},
        {"power is left-associative", "2^3^2", Expression, 64, "64"},
        {"double star is power", "2**3**2", Expression, 64, "64"},
        {"unary minus binds tightest", "-2^2", Expression, 4, "4"},
        {"subtraction is left-associative", "8-2-1", Expression, 5, "5"},
        {"division", "1/3", Expression, 1.0 / 3.0, "0.333333"},
        {"six significant digits", "12345670*1", Expression, 12345670, "1.23457e+07"},
        {"negative result", "2-5", Expression, -3, "-3"},
        {"decimals", "0.5*2", Expression, 1, "1"},
        {"sin in degrees", "sin(30)", Expression, 0.5, "0.5"},
        {"cos in degrees", "cos(60)", Expression, 0.5, "0.5"},
        {"tan in degrees", "tan(45)", Expression, 1, "1"},
        {"asin in degrees", "asin(1)", Expression, 90, "90"},
        {"acos in degrees", "acos(0)", Expression, 90, "90"},
        {"atan in degrees", "atan(1)", Expression, 45, "45"},
        {"names are lower-cased", "SQRT(16)", Expression, 4, "4"},
        {"function of zero", "sin(0)", Expression, 0, "0"},
        {"abs", "abs(-3)", Expression, 3, "3"},
        {"log is base ten", "log(1000)", Expression, 3, "3"},
        {"ln of e", "ln(e)", Expression, 1, "1"},
        {"exp", "exp(0)", Expression, 1, "1"},
        {"pi", "pi", Expression, M_PI, "3.14159"},
        {"PI", "PI", Expression, M_PI, "3.14159"},
        {"division by zero", "1/0", Expression, inf, "inf"},
        {"minus in front of an expression", "-(1+2)", PlainNumber, -3, ""},
        {"minus pi", "-pi", PlainNumber, -M_PI, ""},
        {"two minus signs", "--3", PlainNumber, 3, ""},
        {"number in parentheses", "(5)", PlainNumber, 5, ""},
        {"plain number", "2.5", PlainNumber, 2.5, ""},
        {"blanks around a number", " 5 \r\n", PlainNumber, 5, ""},
        {"exponent", "1.5e2", PlainNumber, 150, ""},
        {"exponent cut short by the end", "3e", PlainNumber, 0, ""},
        {"unknown function", "foo(3)", NotValid, 0, ""},
        {"unknown name", "x", NotValid, 0, ""},
        {"number before a parenthesis", "2(3)", NotValid, 0, ""},
        {"unbalanced", "(1+2", NotValid, 0, ""},
        {"missing operand", "2*", NotValid, 0, ""},
        {"unary plus", "+3", NotValid, 0, ""},
        {"two numbers", "1 2", NotValid, 0, ""},
        {"empty", "", NotValid, 0, ""},
        {"too few arguments", "pow(2)", NotValid, 0, ""},
        {"not a number", "0/0", NotValid, 0, ""},
        {"tab", "5\t", NotValid, 0, ""},
        {"exponent cut short inside", "3e)", NotValid, 0, ""},
        {"other character", "2%3", NotValid, 0, ""},
    };
    for (const char *locale : {"C", "de_DE"}) {
        const QString l = QString::fromLatin1(locale);
        for (const Row &r : rows) {
            // The input and the fixup text are both converted, while the expected value stays a
            // double. "1/3" must therefore leave "0.333333" under C and "0,333333" under de_DE.
            QTest::addRow("%s: %s", locale, r.name) << l << inLocale(QString::fromLatin1(r.text), l) << r.result << r.value
                                                    << inLocale(QString::fromLatin1(r.fixed), l);
        }
    }
}

void TestExpressions::evaluate()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(double, value);
    QFETCH(QString, fixed);
    QLocale::setDefault(QLocale(locale));

    // No row expects this value, so finding it again after a NotValid result shows that the output
    // argument was not written.
    double v = -12345.0;
    QCOMPARE(evaluateExpression(text, v), result);
    // Infinity needs its own branch because inf - inf is NaN, which would fail the tolerance
    // check. The tolerance is relative above 1 and absolute below: about 1.2e-5 for 12345670, but
    // 1e-12 for 0.5.
    if (result == NotValid)
        QCOMPARE(v, -12345.0);
    else if (std::isinf(value))
        QCOMPARE(v, value);
    else
        QVERIFY2(qAbs(v - value) <= 1e-12 * qMax(1.0, qAbs(value)), qPrintable(QString::number(v, 'g', 17)));

    PValidator validator;
    QString input = text;
    // A cursor position other than 0 lets the later check notice a validator that resets it.
    int pos = 1;
    // Unfinished or wrong text must be Intermediate and not Invalid, because a QLineEdit refuses
    // an edit that its validator calls Invalid. Typing "2*3" has to pass through "2*".
    QCOMPARE(validator.validate(input, pos), result == PlainNumber ? QValidator::Acceptable : QValidator::Intermediate);
    QCOMPARE(pos, 1);
    QCOMPARE(input, text);

    validator.fixup(input);
    if (result != Expression) {
        // The comparison is with the original text, since the fixed column is empty for these
        // rows.
        QCOMPARE(input, text);
        return;
    }
    QCOMPARE(input, fixed);
    // What fixup writes is accepted as it stands, except an infinity, which is no number.
    QCOMPARE(validator.validate(input, pos), std::isinf(value) ? QValidator::Intermediate : QValidator::Acceptable);
}

// Commas and points that mean different things in different locales; a number the locale
// cannot read is refused rather than read as something else.
void TestExpressions::localeNumbers_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("value");
    QTest::newRow("C: comma") << "C" << "1,5" << NotValid << 0.0;
    QTest::newRow("C: leading comma") << "C" << ",5" << NotValid << 0.0;
    QTest::newRow("C: leading point") << "C" << ".5" << PlainNumber << 0.5;
    QTest::newRow("de: decimal comma") << "de_DE" << "1,5" << PlainNumber << 1.5;
    QTest::newRow("de: decimal comma in an expression") << "de_DE" << "0,5*2" << Expression << 1.0;
    QTest::newRow("de: leading comma") << "de_DE" << ",5" << PlainNumber << 0.5;
    // The point groups thousands here, so this reads as 1500.5. In the next row "1.5" has one
    // digit after the point, which is no valid group, and it is refused instead of becoming 15 or
    // 1.5.
    QTest::newRow("de: grouped thousands") << "de_DE" << "1.500,5" << PlainNumber << 1500.5;
    QTest::newRow("de: point is no decimal point") << "de_DE" << "1.5" << NotValid << 0.0;
    QTest::newRow("en: comma is no decimal point") << "en_US" << "1,5" << NotValid << 0.0;
    QTest::newRow("en: grouped thousands") << "en_US" << "1,500" << PlainNumber << 1500.0;
}

void TestExpressions::localeNumbers()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(double, value);
    QLocale::setDefault(QLocale(locale));
    double v = 0.0;
    QCOMPARE(evaluateExpression(text, v), result);
    if (result != NotValid)
        QCOMPARE(v, value);
}

void TestExpressions::tokens()
{
    QList<PExprToken> list;
    QVERIFY(scanExpression(QStringLiteral("2**Ab^(1.5)/-3*x"), list));
    QList<int> kinds;
    for (const PExprToken &t : list)
        kinds << t.kind;
    // In order the tokens are 2, **, ab, ^, (, 1.5, ), /, -, 3, * and x. Both spellings of power
    // share kind 7, the minus stays a token of its own instead of joining the 3, and the list
    // carries no End token.
    QCOMPARE(kinds, (QList<int>{1, 7, 2, 7, 9, 1, 10, 6, 4, 1, 5, 2}));
    QCOMPARE(list[2].text, QStringLiteral("ab"));
    QCOMPARE(list[5].value, 1.5);

    PExprParser parser;
    // A parser that was given no tokens must answer with End, so that peeking at empty input is
    // defined.
    QCOMPARE(parser.peek().kind, int(PExprToken::End));
    QVERIFY(!scanExpression(QStringLiteral("1\t+2"), list));
}

void TestExpressions::deepNesting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<double>("value");
    // Recursion without a limit could exhaust the stack on input this deep, so a refusal has to
    // come from counting levels.
    const QString open(100000, u'(');
    const QString minus(100000, u'-');
    QTest::newRow("100 000 open parentheses") << open << NotValid << 0.0;
    QTest::newRow("100 000 minus signs") << minus << NotValid << 0.0;
    QTest::newRow("100 000 minus signs and a number") << minus + u'3' << NotValid << 0.0;
    QTest::newRow("balanced beyond the limit") << QString(257, u'(') + u'1' + QString(257, u')') << NotValid << 0.0;
    // Together with the row above this fixes the limit: 256 levels are accepted and 257 are
    // refused. Minus signs and function calls are held to the same 256.
    QTest::newRow("balanced at the limit") << QString(256, u'(') + u'1' + QString(256, u')') << PlainNumber << 1.0;
    // An even number of signs cancels out, so the result is 3 and not -3.
    QTest::newRow("minus signs at the limit") << QString(256, u'-') + u'3' << PlainNumber << 3.0;
    QTest::newRow("calls beyond the limit") << QStringLiteral("abs(").repeated(257) + u'1' + QString(257, u')') << NotValid << 0.0;
    QTest::newRow("calls at the limit") << QStringLiteral("abs(").repeated(256) + u'1' + QString(256, u')') << Expression << 1.0;
    // The 2000 additions sit side by side at one level. They must not count towards the limit, and
    // 2000 + 1 ones give 2001.
    QTest::newRow("long sum is no nesting") << QStringLiteral("1+").repeated(2000) + u'1' << Expression << 2001.0;
}

void TestExpressions::deepNesting()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(double, value);
    double v = 0.0;
    QCOMPARE(evaluateExpression(text, v), result);
    if (result != NotValid)
        QCOMPARE(v, value);
}

QTEST_GUILESS_MAIN(TestExpressions)
#include "test_expressions.moc"
