// The document's pointer to its host. A host call tells the frame, the view or a pane something and
// returns; it never calls the document back. Every call made through this pointer counts as a host call
// in progress while it runs, so that the document can tell when it is entered again, or fires an event,
// from inside one (CPallaskopDoc::CheckNotInHostCall; the tests turn the check on).
#pragma once

#include "document/document_host.h"

class CountedHost {
 public:
  // One call in progress: `host_->Call(...)` holds it until the call returns.
  class Call {
   public:
    Call(IDocumentHost* host, int& depth) : host_(host), depth_(depth) { ++depth_; }
    ~Call() { --depth_; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    IDocumentHost* operator->() const { return host_; }

   private:
    IDocumentHost* host_;
    int& depth_;
  };

  CountedHost() = default;
  explicit CountedHost(IDocumentHost* host) : host_(host) {}
  CountedHost& operator=(IDocumentHost* host) {
    host_ = host;
    return *this;
  }
  Call operator->() const { return Call(host_, depth_); }
  IDocumentHost* get() const { return host_; }
  explicit operator bool() const { return host_ != nullptr; }
  // Host calls in progress.
  int Depth() const { return depth_; }

 private:
  IDocumentHost* host_ = nullptr;
  mutable int depth_ = 0;
};
