// Arithmetic typed into numeric fields: the scanner, the precedence-climbing parser, the
// expression tree and evaluateExpression, which tells a plain number from an expression
// and from text that is neither. PValidator builds on it; everything runs in the GUI thread.
#pragma once

#include <QList>
#include <QString>

struct PExprToken {
    enum Kind {
        End = 0,
        Number = 1,
        Identifier = 2,
        Plus = 3,
        Minus = 4,
        Times = 5,
        Divide = 6,
        Power = 7,
        Separator = 8,
        Open = 9,
        Close = 10,
    };

    int kind = End;
    double value = 0.0;
    QString text; // lower-cased name of an identifier
};

// Turns a text into tokens; false on a character or a number that cannot be read. Numbers
// follow the default locale's decimal point, group separator and exponent sign.
bool scanExpression(const QString &text, QList<PExprToken> &tokens);

class PExpr
{
public:
    PExpr() = default;
    PExpr(const PExpr &) = delete;
    PExpr &operator=(const PExpr &) = delete;
    virtual ~PExpr() = default;
    virtual bool isValid() const = 0;
    virtual double value() const = 0;
    virtual bool isPlainNumber() const { return false; }
};

class PNumberExpr : public PExpr
{
public:
    explicit PNumberExpr(double value) : number(value) {}
    bool isValid() const override { return true; }
    double value() const override { return number; }
    bool isPlainNumber() const override { return true; }

private:
    double number;
};

// The constants "pi" and "e"; any other name is not valid.
class PIdentifierExpr : public PExpr
{
public:
    explicit PIdentifierExpr(const QString &name) : name(name) {}
    bool isValid() const override;
    double value() const override;

private:
    QString name;
};

// Unary minus; counts as a plain number, whatever it negates.
class PMinusExpr : public PExpr
{
public:
    explicit PMinusExpr(PExpr *operand) : operand(operand) {}
    ~PMinusExpr() override { delete operand; }
    bool isValid() const override { return operand && operand->isValid(); }
    double value() const override { return operand ? -operand->value() : 0.0; }
    bool isPlainNumber() const override { return true; }

private:
    PExpr *operand;
};

// A two-operand operator; op is the token kind, Plus to Power.
class PBinOpExpr : public PExpr
{
public:
    PBinOpExpr(int op, PExpr *left, PExpr *right) : op(op), left(left), right(right) {}
    ~PBinOpExpr() override
    {
        delete left;
        delete right;
    }
    bool isValid() const override { return left && right && left->isValid() && right->isValid(); }
    double value() const override;

private:
    int op;
    PExpr *left;
    PExpr *right;
};

// A call of one of the built-in functions; angles are in degrees.
class PFunctionExpr : public PExpr
{
public:
    PFunctionExpr(const QString &name, const QList<PExpr *> &arguments) : name(name), arguments(arguments) {}
    ~PFunctionExpr() override { qDeleteAll(arguments); }
    bool isValid() const override;
    double value() const override;

private:
    QString name;
    QList<PExpr *> arguments;
};

class PExprParser
{
public:
    // Deeper nesting of parentheses, minus signs and calls than this is refused: a pasted
    // text of many thousands would otherwise exhaust the stack.
    static constexpr int maxNesting = 256;

    PExprParser();

    PExprToken peek(int offset = 0) const;
    PExprToken next();
    bool expect(int kind);

    PExpr *parseExpression(int minPrecedence);
    PExpr *parsePrimary();
    // On success root holds the tree, which the caller owns; on failure root is null.
    bool parse(const QList<PExprToken> &tokens, PExpr *&root);

private:
    int precedenceOf(int kind) const;

    QList<PExprToken> tokens;
    int position = 0;
    int precedence[11];
    int nesting = 0;
    bool tooDeep = false;
};

// 0: a valid expression, value holds its value; 1: a valid plain number, value holds it;
// 2: not valid, value is left as it was.
int evaluateExpression(const QString &text, double &value);
