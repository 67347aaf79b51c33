// QAbstractItemModelTester over a model, with every complaint it makes kept
// for the test to check ("stays silent": no complaints).
#pragma once

#include <QAbstractItemModelTester>
#include <QStringList>

#include <memory>

namespace keldo::test::qt
{

class Model_tester
{
  public:
    explicit Model_tester(QAbstractItemModel* model);
    ~Model_tester();
    Model_tester(const Model_tester&) = delete;
    Model_tester& operator=(const Model_tester&) = delete;

    // The tester's warnings so far.
    QStringList complaints() const;

  private:
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace keldo::test::qt
