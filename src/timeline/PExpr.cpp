/*
 * Evaluates typed arithmetic in three steps: scanExpression cuts the text into tokens, PExprParser
 * builds a tree from them by precedence climbing, and the tree's nodes compute the value
 * recursively. A syntax error does not stop the parser at once: it leaves a null in the tree, and
 * parse refuses the finished tree through isValid. That check has to come before value, which
 * quietly counts missing parts as 0. Each node owns its operands, so deleting the root frees the
 * whole tree.
 */
#include "timeline/PExpr.h"

#include <QLocale>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

// Reads one number at text[pos] by the default locale's rules: digits with group
// separators (never in the C locale), one decimal point, an exponent mark with an optional
// sign. Returns false when the number cannot be read; a number cut short by the end of the
// text ("3e", "1e+") reads as 0, while one that is complete but malformed ("1.5" in a
// locale whose "." groups thousands) is an error rather than a silently lost value.
bool readNumber(const QString &text, int &pos, double &value)
{
    // Dot and Abscissa accept the same characters; they are kept apart so that cutShort can tell a
    // text ending on the decimal point from one ending on a digit.
    enum State { Init, Mantissa, Dot, Abscissa, ExpMark, ExpSign, Exponent };
    const QLocale locale;
    // The locale's symbols are lower-cased like the character they are compared with, so "1E3" and
    // "1e3" read alike.
    const QString decimalPoint = locale.decimalPoint().toLower();
    const QString exponential = locale.exponential().toLower();
    const QString negative = locale.negativeSign().toLower();
    const QString positive = locale.positiveSign().toLower();
    const QString group = locale.groupSeparator().toLower();
    const bool groups = locale != QLocale::c() && !group.isEmpty();

    State state = Init;
    const int begin = pos;
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        const QString lc = QString(c).toLower();
        const bool digit = c >= u'0' && c <= u'9';
        // Each test excludes the ones before it, so a character belongs to one class at most.
        const bool dot = !digit && lc == decimalPoint;
        const bool exp = !digit && !dot && lc == exponential;
        const bool sign = !digit && !dot && !exp && (lc == negative || lc == positive || c == u'+' || c == u'-');
        const bool groupDigit = !digit && !dot && !exp && !sign && groups && lc == group;
        State nextState = state;
        bool done = false;
        switch (state) {
        case Init:
            if (digit || groupDigit)
                nextState = Mantissa;
            else if (dot)
                nextState = Dot;
            else
                done = true;
            break;
        case Mantissa:
            if (digit || groupDigit)
                nextState = Mantissa;
            else if (dot)
                nextState = Dot;
            else if (exp)
                nextState = ExpMark;
            else
                done = true;
            break;
        // Neither a second point nor a group separator fits here. In the C locale "1.2.3"
        // therefore becomes the two numbers 1.2 and .3, which the parser refuses because no
        // operator joins them.
        case Dot:
        case Abscissa:
            if (digit)
                nextState = Abscissa;
            else if (exp)
                nextState = ExpMark;
            else
                done = true;
            break;
        case ExpMark:
            if (sign)
                nextState = ExpSign;
            else if (digit)
                nextState = Exponent;
            else
                done = true;
            break;
        case ExpSign:
        case Exponent:
            if (digit)
                nextState = Exponent;
            else
                done = true;
            break;
        }
        if (done)
            break;
        // Updated only for a character that is taken, so after the loop state describes the last
        // character of the number, which cutShort relies on.
        state = nextState;
        ++pos;
    }
    // Nothing fitted: the scanner also calls this for a "," or "." that has no meaning in the
    // locale, such as "," in the C locale.
    if (pos == begin)
        return false;
    bool ok = false;
    const double v = locale.toDouble(QStringView(text).mid(begin, pos - begin), &ok);
    if (ok) {
        value = v;
        return true;
    }
    const bool cutShort = state == Dot || state == ExpMark || state == ExpSign;
    if (pos == text.size() && cutShort) {
        value = 0.0;
        return true;
    }
    return false;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool scanExpression(const QString &text, QList<PExprToken> &tokens)
{
    // After a failure the list holds the tokens read up to that point.
    tokens.clear();
    int pos = 0;
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        PExprToken token;
        // A case that breaks leaves its last character to the shared step below the switch; a case
        // that has moved pos itself appends its token, if it has one, and continues.
        switch (c.unicode()) {
        case u' ':
        case u'\n':
        case u'\r':
            ++pos;
            continue;
        case u'(':
            token.kind = PExprToken::Open;
            break;
        case u')':
            token.kind = PExprToken::Close;
            break;
        case u'+':
            token.kind = PExprToken::Plus;
            break;
        case u'-':
            token.kind = PExprToken::Minus;
            break;
        case u'/':
            token.kind = PExprToken::Divide;
            break;
        case u'^':
            token.kind = PExprToken::Power;
            break;
        case u'*':
            // Steps over the first star only; the shared step below takes the second.
            if (pos + 1 < text.size() && text.at(pos + 1) == u'*') {
                token.kind = PExprToken::Power;
                ++pos;
            } else {
                token.kind = PExprToken::Times;
            }
            break;
        default:
            if ((c >= u'0' && c <= u'9') || c == u'.' || c == u',') {
                token.kind = PExprToken::Number;
                if (!readNumber(text, pos, token.value))
                    return false;
                tokens.append(token);
                continue;
            }
            // Names hold letters only, so "log10" splits into the name "log" and the number 10.
            // Lower-casing lets "PI" and "Sin" match the names compared later.
            if (isAsciiLetter(c)) {
                const int begin = pos;
                while (pos < text.size() && isAsciiLetter(text.at(pos)))
                    ++pos;
                token.kind = PExprToken::Identifier;
                token.text = text.mid(begin, pos - begin).toLower();
                tokens.append(token);
                continue;
            }
            return false;
        }
        ++pos;
        tokens.append(token);
    }
    return true;
}

// The names here and in value must stay in step: a constant added only here would count as valid
// and evaluate to 0.
bool PIdentifierExpr::isValid() const
{
    return name == QLatin1String("pi") || name == QLatin1String("e");
}

double PIdentifierExpr::value() const
{
    if (name == QLatin1String("pi"))
        return kPi;
    if (name == QLatin1String("e"))
        return kE;
    return 0.0;
}

// Floating-point rules apply: 0/0 gives NaN, which makes parse refuse the text.
double PBinOpExpr::value() const
{
    if (!left || !right)
        return 0.0;
    const double a = left->value();
    const double b = right->value();
    switch (op) {
    case PExprToken::Plus:
        return a + b;
    case PExprToken::Minus:
        return a - b;
    case PExprToken::Times:
        return a * b;
    case PExprToken::Divide:
        return a / b;
    case PExprToken::Power:
        return std::pow(a, b);
    default:
        return 0.0;
    }
}

namespace {

// Names must be lower case, as the scanner delivers them. An entry taking more than two arguments
// also needs a larger x array in PFunctionExpr::value.
struct Function {
    const char *name;
    int arguments;
    double (*evaluate)(const double *x);
};

// The trigonometric entries convert degrees on the way in and their inverses on the way out:
// sin(30) is 0.5, asin(1) is 90. Arguments outside a function's domain, as in sqrt(-1), give NaN
// and so an invalid text.
const Function functions[] = {
    {"sin", 1, [](const double *x) { return std::sin(x[0] / 180.0 * kPi); }},
    {"cos", 1, [](const double *x) { return std::cos(x[0] / 180.0 * kPi); }},
    {"tan", 1, [](const double *x) { return std::tan(x[0] / 180.0 * kPi); }},
    {"asin", 1, [](const double *x) { return std::asin(x[0]) * 180.0 / kPi; }},
    {"acos", 1, [](const double *x) { return std::acos(x[0]) * 180.0 / kPi; }},
    {"atan", 1, [](const double *x) { return std::atan(x[0]) * 180.0 / kPi; }},
    {"abs", 1, [](const double *x) { return x[0] >= 0.0 ? x[0] : -x[0]; }},
    {"pow", 2, [](const double *x) { return std::pow(x[0], x[1]); }},
    {"log", 1, [](const double *x) { return std::log10(x[0]); }},
    {"ln", 1, [](const double *x) { return std::log(x[0]); }},
    {"exp", 1, [](const double *x) { return std::exp(x[0]); }},
    {"sqrt", 1, [](const double *x) { return std::sqrt(x[0]); }},
};

// The argument count is part of the match, so a known name with the wrong number of arguments is
// not found.
const Function *findFunction(const QString &name, qsizetype arguments)
{
    for (const Function &f : functions) {
        if (f.arguments == arguments && name == QLatin1String(f.name))
            return &f;
    }
    return nullptr;
}

} // namespace

bool PFunctionExpr::isValid() const
{
    // An argument can be null: in "sin(*)" the star is consumed as a failed operand, yet the
    // closing parenthesis still matches.
    for (const PExpr *argument : arguments) {
        if (!argument || !argument->isValid())
            return false;
    }
    return findFunction(name, arguments.size()) != nullptr;
}

double PFunctionExpr::value() const
{
    const Function *f = findFunction(name, arguments.size());
    if (!f)
        return 0.0;
    // Two places are enough because findFunction has matched the argument count against the table,
    // whose largest is 2.
    double x[2] = {0.0, 0.0};
    for (qsizetype i = 0; i < arguments.size(); ++i)
        x[i] = arguments[i] ? arguments[i]->value() : 0.0;
    return f->evaluate(x);
}

PExprParser::PExprParser()
{
    // Kinds that are not operators keep -1, below every minimum parseExpression is called with, so
    // they end an expression.
    for (int &p : precedence)
        p = -1;
    precedence[PExprToken::Plus] = 4;
    precedence[PExprToken::Minus] = 4;
    precedence[PExprToken::Times] = 6;
    precedence[PExprToken::Divide] = 6;
    precedence[PExprToken::Power] = 8;
}

int PExprParser::precedenceOf(int kind) const
{
    return kind >= 0 && kind < int(std::size(precedence)) ? precedence[kind] : -1;
}

PExprToken PExprParser::peek(int offset) const
{
    const qsizetype at = qsizetype(position) + offset;
    // Past the end this yields a default token of kind End, so the parsing methods need no bounds
    // checks of their own.
    if (at < 0 || at >= tokens.size())
        return PExprToken();
    return tokens.at(at);
}

PExprToken PExprParser::next()
{
    if (position >= tokens.size())
        return PExprToken();
    return tokens.at(position++);
}

// The token is consumed even when it does not match; callers then return null, which fails the
// whole parse.
bool PExprParser::expect(int kind)
{
    return next().kind == kind;
}

// Takes operators only while they bind tighter than minPrecedence. In 2+3*4 the right side is
// parsed with 4, and "*" at 6 is taken there, giving 14. In 8-3-2 the second "-" at 4 is left to
// the outer loop, giving (8-3)-2 = 3. Powers group to the left in the same way: 2^3^2 is 64.
PExpr *PExprParser::parseExpression(int minPrecedence)
{
    PExpr *left = parsePrimary();
    for (;;) {
        const int kind = peek().kind;
        const int p = precedenceOf(kind);
        if (minPrecedence >= p)
            return left;
        next();
        PExpr *right = parseExpression(p);
        // The new node owns both sides, even a null one, so nothing parsed so far is lost when an
        // operand fails.
        left = new PBinOpExpr(kind, left, right);
    }
}

PExpr *PExprParser::parsePrimary()
{
    const PExprToken token = peek();
    switch (token.kind) {
    case PExprToken::Number:
        next();
        return new PNumberExpr(token.value);
    case PExprToken::Identifier: {
        next();
        // A name counts as a function only when "(" follows; otherwise it becomes a constant,
        // checked later by isValid.
        if (peek().kind != PExprToken::Open)
            return new PIdentifierExpr(token.text);
        break;
    }
    case PExprToken::Minus:
    case PExprToken::Open:
        next();
        break;
    default:
        next();
        return nullptr;
    }

    // The forms that nest: a call, a unary minus, a parenthesis.
    if (nesting >= maxNesting) {
        tooDeep = true;
        position = int(tokens.size()); // everything above sees the end and unwinds
        return nullptr;
    }
    // No return lies between this and the decrement, so the count is the current depth and not a
    // total: "(1)+(2)" reaches 1, not 2.
    ++nesting;
    PExpr *result = nullptr;
    if (token.kind == PExprToken::Identifier) {
        next(); // "("
        QList<PExpr *> arguments;
        arguments.append(parseExpression(0));
        while (peek().kind == PExprToken::Separator) {
            next();
            arguments.append(parseExpression(0));
        }
        // Ownership of the arguments passes to the call node; without one they must be deleted
        // here.
        if (expect(PExprToken::Close))
            result = new PFunctionExpr(token.text, arguments);
        else
            qDeleteAll(arguments);
    } else if (token.kind == PExprToken::Minus) {
        // The operand is a primary, not an expression, so the sign binds tighter than any
        // operator: -2^2 is (-2)^2 = 4.
        result = new PMinusExpr(parsePrimary());
    } else {
        // Parentheses get no node of their own, so "(5)" still counts as a plain number.
        PExpr *inner = parseExpression(0);
        if (expect(PExprToken::Close))
            result = inner;
        else
            delete inner;
    }
    --nesting;
    return result;
}

bool PExprParser::parse(const QList<PExprToken> &list, PExpr *&root)
{
    tokens = list;
    position = 0;
    nesting = 0;
    tooDeep = false;
    root = parseExpression(0);
    // Tokens left over, as in "2 3", fail here. An empty list fails too, since its root is null.
    // The order matters: value is asked only of a tree that isValid has accepted.
    const bool ok = !tooDeep && peek().kind == PExprToken::End && root && root->isValid() && !std::isnan(root->value());
    if (!ok) {
        delete root;
        root = nullptr;
    }
    return ok;
}

// For example "5" returns 1, "2+3" returns 0 with value 5, and "2+" returns 2 because its right
// operand is null.
int evaluateExpression(const QString &text, double &value)
{
    QList<PExprToken> tokens;
    if (!scanExpression(text, tokens))
        return 2;
    PExpr *root = nullptr;
    PExprParser parser;
    if (!parser.parse(tokens, root))
        return 2;
    value = root->value();
    const int result = root->isPlainNumber() ? 1 : 0;
    delete root;
    return result;
}
