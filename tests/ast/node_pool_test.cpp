// The per-thread node storage: reuse by size class, alignment, and storage
// surviving the threads that made or freed it.
#include "ast/node_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "ast/ast.h"

namespace {

using qorv::ast::detail::pooled_alloc;
using qorv::ast::detail::pooled_free;

TEST(NodePool, ReusesFreedNodesOfTheSameClassOnly) {
  void* a = pooled_alloc(80);
  void* b = pooled_alloc(40);
  pooled_free(a, 80);
  void* c = pooled_alloc(40);  // another class: not a's block
  EXPECT_NE(c, a);
  void* d = pooled_alloc(72);  // 72 and 80 share the 80-byte class
  EXPECT_EQ(d, a);
  for (void* p : {b, c}) pooled_free(p, 40);
  pooled_free(d, 72);
}

TEST(NodePool, NodesAreAlignedAndDistinct) {
  std::vector<void*> nodes;
  for (std::size_t size : {1u, 16u, 17u, 96u, 250u, 512u})
    for (int i = 0; i < 2000; ++i) {
      void* p = pooled_alloc(size);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
      std::memset(p, 0xAB, size);  // the whole node is usable
      nodes.push_back(p);
    }
  auto sorted = nodes;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  std::size_t i = 0;
  for (std::size_t size : {1u, 16u, 17u, 96u, 250u, 512u})
    for (int k = 0; k < 2000; ++k) pooled_free(nodes[i++], size);
}

// A finished thread's storage goes to the next thread that starts using nodes.
TEST(NodePool, FinishedThreadHandsItsStorageOn) {
  std::vector<void*> freed;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) freed.push_back(pooled_alloc(496));
    for (void* p : freed) pooled_free(p, 496);
  }).join();
  void* reused = nullptr;
  std::thread([&] {
    reused = pooled_alloc(496);
    pooled_free(reused, 496);
  }).join();
  EXPECT_NE(std::find(freed.begin(), freed.end(), reused), freed.end());
}

// A thread's storage goes back only when every node carved from it is free
// in its own lists: not with one still alive, nor with one freed on another
// thread, nor when its lists hold another thread's node.
TEST(NodePool, StorageGoesBackOnlyWhenAllOfItIsFreeHere) {
  using qorv::ast::detail::release_node_pool;
  auto many = [](std::size_t n) {
    std::vector<void*> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(pooled_alloc(48));
    return v;
  };
  auto free_all = [](const std::vector<void*>& v) {
    for (void* p : v) pooled_free(p, 48);
  };
  std::thread([&] {
    auto nodes = many(50'000);
    void* alive = nodes.back();
    nodes.pop_back();
    free_all(nodes);
    EXPECT_FALSE(release_node_pool(0)) << "a node is alive";
    pooled_free(alive, 48);
    EXPECT_TRUE(release_node_pool(0));
    EXPECT_FALSE(release_node_pool(0)) << "nothing is held any more";
    free_all(many(1000));  // storage comes anew after a release
    EXPECT_TRUE(release_node_pool(0));
  }).join();

  // The other pool's thread stays alive, so its storage is not handed on.
  std::vector<void*> elsewhere;
  void* crossed = nullptr;
  std::promise<void> made, done;
  std::thread owner([&] {
    elsewhere = many(1000);
    crossed = pooled_alloc(48);
    made.set_value();
    done.get_future().wait();
  });
  made.get_future().wait();
  std::thread([&] {
    free_all(many(1000));
    pooled_free(crossed, 48);
    EXPECT_FALSE(release_node_pool(0)) << "another pool's node in this one's lists";
    free_all(elsewhere);
    EXPECT_FALSE(release_node_pool(0));
  }).join();
  done.set_value();
  owner.join();
}

// Trees made on one thread and dropped on another, many times over.
TEST(NodePool, TreesCrossThreads) {
  using qorv::ast::Expr;
  for (int round = 0; round < 8; ++round) {
    std::vector<Expr> trees;
    std::thread([&] {
      for (int i = 0; i < 200; ++i) {
        Expr e = Expr::number(i, {});
        for (int k = 0; k < 20; ++k) e = Expr::binary(qorv::ast::BinOp::Add, e, Expr::number(k, {}), {});
        trees.push_back(std::move(e));
      }
    }).join();
    const Expr copy = trees.back();
    std::thread([&] { trees.clear(); }).join();
    EXPECT_TRUE(std::holds_alternative<qorv::ast::BinaryOp>(copy.kind));
  }
}

// The tree's lists take their storage from the pool up to the largest
// pooled size and from operator new past it, each freed the way it came:
// lists of every element type grown through that size one place at a time,
// copied, shrunk and dropped on another thread keep their items.
TEST(NodePool, TreeListsGrowThroughThePooledSize) {
  using namespace qorv::ast;
  const Span at{0, 1, 1, 1};
  std::vector<std::vector<Statement>> bodies;
  std::vector<std::vector<Expr>> args;
  std::vector<std::vector<StringPart>> parts;
  std::vector<std::vector<ObjectField>> fields;
  std::vector<std::vector<NamedArg>> named;
  for (std::size_t n : {1u, 7u, 8u, 9u, 40u}) {
    std::vector<Statement> body;
    std::vector<Expr> a;
    std::vector<StringPart> p;
    std::vector<ObjectField> f;
    std::vector<NamedArg> na;
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<double>(i);
      body.emplace_back(ExprStmt{Expr::number(v, at)}, at);
      a.push_back(Expr::number(v, at));
      p.emplace_back(part::Literal{std::to_string(i)});
      f.emplace_back(std::to_string(i), Expr::number(v, at));
      na.push_back(NamedArg{std::to_string(i), Expr::number(v, at)});
    }
    auto copy = body;
    copy.shrink_to_fit();
    EXPECT_EQ(copy, body);
    bodies.push_back(std::move(copy));
    args.push_back(std::move(a));
    parts.push_back(std::move(p));
    fields.push_back(std::move(f));
    named.push_back(std::move(na));
  }
  EXPECT_EQ(std::get<ExprStmt>(bodies.back().back().kind).expr, Expr::number(39, at));
  EXPECT_EQ(std::get<part::Literal>(parts.back()[39]).text, "39");
  EXPECT_EQ(fields.back()[39].key, "39");
  EXPECT_EQ(named.back()[39].name, "39");
  EXPECT_EQ(args.back()[39], Expr::number(39, at));
  std::thread([&] {
    bodies.clear();
    args.clear();
    parts.clear();
    fields.clear();
    named.clear();
  }).join();
}

}  // namespace
